/* Loading the package: both load names, repeated loads, wrong argument
   counts, the INI file beside the library and the automatic load. */
options noext_commands_as_funcs
lib = value('KORVAN_TEST_LIB', , 'ENVIRONMENT')
ini = left(lib, pos('.so', lib) - 1)'.ini'

/* Before any load only what the program registered itself is known. */
call expect 'nothing registered before the load', 1, rxfuncquery('getosversion')
call rxfuncadd 'korvan', 'korvan', 'korvan'
call rxfuncadd 'korvaninit', 'korvan', 'korvaninit'

/* A failed load leaves the process unloaded and records the name. */
call expect 'load of a library not loaded', 1, korvan('libnothere.so')
call expect 'INI file holds that name', '[REXX DLL] DllName=libnothere.so', initext(ini)
call expect 'nothing registered after a failed load', 1, rxfuncquery('getosversion')
call expect 'load with two arguments', 40, errorin("call korvan 'a', 'b'")
call expect 'korvaninit with two arguments', 40, errorin("call korvaninit 'a', 'b'")
long = copies('x', 1100)
call expect 'load argument of 1100 characters', 1, korvan(long)
call expect 'INI file holds the name cut at 1023', ,
  '[REXX DLL] DllName='copies('x', 1023), initext(ini)

/* A load without argument deletes the INI file; a later one leaves it. */
call expect 'load without argument', 0, korvan()
call expect 'INI file gone after a load without argument', '', stream(ini, 'c', 'query exists')
call expect 'second load', 0, korvan()
call expect 'korvaninit once loaded', 0, korvaninit('libnothere.so')
call expect 'a loaded process does not touch the INI file', '', stream(ini, 'c', 'query exists')
call expect 'functions registered by the load', 0, rxfuncquery('getosversion')

/* The load's other name, with the interpreter named in three ways. */
cases = 'REXX.DLL rexx libregina.so'
do i = 1 to words(cases)
  name = word(cases, i)
  out = runchild("call rxfuncadd 'korvaninit', 'korvan', 'korvaninit';",
    "say korvaninit('"name"') rxfuncquery('GETKORVANVERSION')")
  call expect 'korvaninit('name') in a new process', '0 0', out
  call expect 'INI file after korvaninit('name')', '[REXX DLL] DllName='name, initext(ini)
end

/* The automatic load in a new process follows the INI file. */
call writeini ini, 'libregina.so'
out = runchild("call rxfuncadd 'getkorvanversion', 'korvan', 'getkorvanversion';",
  "say rxfuncquery('getosversion') word(getkorvanversion(), 1) rxfuncquery('getosversion')")
call expect 'automatic load with the interpreter in the INI file', '1 KORVAN 0', out
call expect 'the automatic load keeps the INI file', '[REXX DLL] DllName=libregina.so', initext(ini)

call writeini ini, 'libnothere.so'
out = runchild("call rxfuncadd 'getkorvanversion', 'korvan', 'getkorvanversion';",
  "say word(getkorvanversion(), 1) rxfuncquery('getosversion')")
call expect 'a failed automatic load is silent', 'KORVAN 1', out

call sysfiledelete ini
call lineout ini, 'this is not [an INI file'
call lineout ini
out = runchild("call rxfuncadd 'getkorvanversion', 'korvan', 'getkorvanversion';",
  "say word(getkorvanversion(), 1) rxfuncquery('getosversion')")
call expect 'a malformed INI file means the default interpreter', 'KORVAN 0', out

/* An INI file that is not a regular file is never opened waiting nor read
   to its end: a FIFO without a writer, a device. */
kinds = 'mkfifo|ln -s /dev/zero'
do while kinds <> ''
  parse var kinds kind '|' kinds
  call sysfiledelete ini
  address system kind '"'ini'"'
  out = runchild("call rxfuncadd 'getkorvanversion', 'korvan', 'getkorvanversion';",
    "say word(getkorvanversion(), 1) rxfuncquery('getosversion')")
  call expect 'an INI file made by' kind 'means the default interpreter', 'KORVAN 0', out
end

call sysfiledelete ini
out = runchild("call rxfuncadd 'getkorvanversion', 'korvan', 'getkorvanversion';",
  "say word(getkorvanversion(), 1) rxfuncquery('getosversion')")
call expect 'no INI file means the default interpreter', 'KORVAN 0', out

/* A directory whose name holds ".so": the INI file name is cut there. */
dir = value('KORVAN_TEST_DIR', , 'ENVIRONMENT')'/pkg.sources'
address system 'mkdir -p' dir '&& cp' lib dir'/libkorvan.so'
out = runchild("call rxfuncadd 'korvan', 'korvan', 'korvan'; say korvan('elsewhere.so')", dir)
call expect 'load in a library under pkg.sources', 1, out
cut = value('KORVAN_TEST_DIR', , 'ENVIRONMENT')'/pkg.ini'
call expect 'INI file cut at the first .so of the path', '[REXX DLL] DllName=elsewhere.so', initext(cut)

exit testdone()

/* The INI file's lines joined by blanks; "" when there is none. */
initext: procedure
  parse arg file
  if stream(file, 'c', 'query exists') = '' then return ''
  text = ''
  do while lines(file) > 0
    text = strip(text linein(file))
  end
  call stream file, 'c', 'close'
  return text

writeini: procedure
  parse arg file, name
  call sysfiledelete file
  call lineout file, '[REXX DLL]'
  call lineout file, 'DllName='name
  call lineout file
  return

sysfiledelete: procedure
  parse arg file
  call stream file, 'c', 'close'
  address system 'rm -f "'file'"'
  return
