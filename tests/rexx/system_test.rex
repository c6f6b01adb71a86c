/* The system version and the package's own version text. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan

address system 'uname -r' with output stem release.
parse var release.1 major '.' minor '.' revision '-' .
revision = revision + 0
call expect 'getosversion from the kernel release',,
  'OS/2 Major' major 'Minor' minor 'Revision' revision, getosversion()
call expect 'getkorvanversion', 'KORVAN Version 6.05 - REXX functions for Linux', getkorvanversion()

cases = "getosversion(1) getkorvanversion(1) getosversion('') getkorvanversion('a','b')"
do i = 1 to words(cases)
  call expect word(cases, i), 40, errorin('x =' word(cases, i))
end
exit testdone()
