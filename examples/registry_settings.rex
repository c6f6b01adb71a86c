/* Settings kept in the registry by one program and read by another: this
   program stores a report's settings, then starts a second program, as a
   separate process, that reads them back without knowing where they came
   from but the key.
   usage: regina registry_settings.rex */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
if korvan() <> 0 then do
  say 'The package could not be loaded.'
  exit 1
end

/* setkeyvalue makes the subkeys it is given, under a key that exists. */
call setkeyvalue 'HKEY_CURRENT_USER\Software', 'KorvanExamples\Report', 'Folder', gettempdir() || 'reports'
key = 'HKEY_CURRENT_USER\Software\KorvanExamples'
call setkeyvalue key, 'Report', 'Title', 'Monthly "sales", all regions'
call setkeyvalue key, 'Report', 'Copies', 2
say 'Stored 3 settings under' key'\Report'

/* The reader is a program of its own; it is written here only so that the
   example needs no second file. */
reader = gettempdir() || 'registry_reader.rex'
call newfile reader
call lineout reader, "call rxfuncadd 'korvan', 'korvan', 'korvan'; call korvan"
call lineout reader, "call getkeyvalues '"key"\Report', 'setting'"
call lineout reader, "do i = 1 to setting.0"
call lineout reader, "  say '  ' setting.name.i '=' setting.data.i"
call lineout reader, "end"
call lineout reader
say 'Another program reads them:'
address system 'regina' reader
call removefile reader

/* The example leaves nothing behind: the subkey first, then the key, since
   deletekey never takes a key that still has subkeys. */
call deletekey key'\Report'
call deletekey key
call dirregistry 'HKEY_CURRENT_USER\Software', 'sub'
left = 0
do i = 1 to sub.0
  if sub.i == 'KorvanExamples' then left = 1
end
say 'Key left behind:' left
exit 0
