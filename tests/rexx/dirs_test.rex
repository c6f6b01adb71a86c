/* Directory functions: cd, md, rd, getcurrentdir, gettempdir,
   getdesktopdir, getdrives and existdir. */
options noext_commands_as_funcs
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
base = value('KORVAN_TEST_DIR', , 'ENVIRONMENT')

calls = "cd() cd('a','b') md() md('a','b') rd() rd('a','b') getcurrentdir('x')",
  "gettempdir('x') getdesktopdir('x') getdrives() getdrives('a','b') existdir()",
  "existdir('a','b')"
do i = 1 to words(calls)
  call expect word(calls, i) 'is an incorrect call', 40, errorin('x =' word(calls, i))
end

/* cd and getcurrentdir */
call expect 'getcurrentdir ends with one "/"', base'/', getcurrentdir()
call expect 'md answers 0', 0, md('Sub Dir')
call expect 'cd answers 0', 0, cd('Sub Dir')
call expect 'cd into a relative name', base'/Sub Dir/', getcurrentdir()
call expect 'cd to a missing directory answers 0', 0, cd('nothere')
call expect 'a failed cd stays where it was', base'/Sub Dir/', getcurrentdir()
call cd '/'
call expect 'getcurrentdir in the root is "/"', '/', getcurrentdir()
call cd base
call md 'D:'
call cd 'D:'
call expect '"D:" is an ordinary relative name', base'/D:/', getcurrentdir()
call cd base

/* md creates every missing parent */
call md 'a'
call expect 'md a/b/c with only a there answers 0', 0, md('a/b/c')
call expect 'md created a/b', 'a/b', existdir('a/b')
call expect 'md created a/b/c', 'a/b/c', existdir('a/b/c')
call md base'/x/y/z/'
call expect 'md of an absolute path with a trailing "/"', base'/x/y/z', existdir(base'/x/y/z')
call expect 'md of an existing directory answers 0', 0, md('a')

/* rd */
call md 'empty'
call expect 'rd answers 0', 0, rd('empty')
call expect 'rd removes an empty directory', '', existdir('empty')
call expect 'rd of a directory that is not empty answers 0', 0, rd('a/b')
call expect 'a directory that is not empty stays', 'a/b/c', existdir('a/b/c')
call makefile 'plain'
call rd 'plain'
call expect 'rd leaves a file alone', 1, stream('plain', 'c', 'query exists') <> ''
call md 'here'
call cd 'here'
call rd base'/here'
call rd '.'
call cd base
call expect 'rd of the current directory fails', 'here', existdir('here')

/* existdir: the name as given when it is a directory */
call md 'Mixed'
cases = '/ / // // Mixed Mixed Mixed/ Mixed/' base'/a/' base'/a/',
  'mixed - plain - Mix* - Mixe? - nothere - a/b/c/ a/b/c/'
do i = 1 to words(cases) by 2
  name = word(cases, i)
  want = word(cases, i + 1)
  if want = '-' then want = ''
  call expect 'existdir('name')', want, existdir(name)
end
call expect 'existdir of an empty name', '', existdir('')

/* getdrives: every mount point, "/" first, each ending with "/" */
drv.0 = 'old'
call expect 'getdrives answers 0', 0, getdrives('drv')
call expect 'getdrives: "/" is the first drive', '/', drv.1
ok = datatype(drv.0, 'W') & drv.0 >= 1
do i = 1 to drv.0 while ok
  ok = right(drv.i, 1) = '/' & existdir(drv.i) == drv.i
end
call expect 'getdrives: every root is a directory ending with "/"', 1, ok
call expect 'getdrives lists "/" once', 1, countof('/')

/* gettempdir follows $TMPDIR */
saved = value('TMPDIR', , 'ENVIRONMENT')
tmpcases = '/var/tmp /var/tmp/ /var/tmp/ /var/tmp/ - /tmp/'
do i = 1 to words(tmpcases) by 2
  set = word(tmpcases, i)
  if set = '-' then set = ''
  call value 'TMPDIR', set, 'ENVIRONMENT'
  call expect 'gettempdir with TMPDIR="'set'"', word(tmpcases, i + 1), gettempdir()
end
call value 'TMPDIR', saved, 'ENVIRONMENT'

/* getdesktopdir: the desktop of user-dirs.dirs, or ~/Desktop without one */
savedhome = value('HOME', , 'ENVIRONMENT')
savedconfig = value('XDG_CONFIG_HOME', , 'ENVIRONMENT')
call md 'home/.config'
call md 'home/My Desk'
call value 'HOME', base'/home', 'ENVIRONMENT'
call value 'XDG_CONFIG_HOME', '', 'ENVIRONMENT'
call writedirs 'home/.config/user-dirs.dirs', 'XDG_DESKTOP_DIR="$HOME/My Desk"'
call expect 'getdesktopdir from user-dirs.dirs', base'/home/My Desk/', getdesktopdir()
call writedirs 'home/.config/user-dirs.dirs', 'XDG_DESKTOP_DIR="$HOME/Gone"'
call expect 'getdesktopdir of a missing directory', 0, getdesktopdir()
call md 'conf'
call value 'XDG_CONFIG_HOME', base'/conf', 'ENVIRONMENT'
call writedirs 'conf/user-dirs.dirs', 'XDG_DESKTOP_DIR="'base'/a/"'
call expect 'getdesktopdir from $XDG_CONFIG_HOME, absolute value', base'/a/', getdesktopdir()
call writedirs 'conf/user-dirs.dirs', 'XDG_MUSIC_DIR="$HOME/My Desk"'
call md 'home/Desktop'
call expect 'no desktop line: no fallback to ~/Desktop', 0, getdesktopdir()
call value 'XDG_CONFIG_HOME', base'/noconf', 'ENVIRONMENT'
call expect 'no user-dirs.dirs: ~/Desktop', base'/home/Desktop/', getdesktopdir()
call rd 'home/Desktop'
call expect 'no user-dirs.dirs and no ~/Desktop', 0, getdesktopdir()
call value 'HOME', savedhome, 'ENVIRONMENT'
call value 'XDG_CONFIG_HOME', savedconfig, 'ENVIRONMENT'

/* When the current directory is removed, relative names do not resolve. */
call md 'gone'
out = runchild("options noext_commands_as_funcs;",
  "call rxfuncadd 'korvan', 'korvan', 'korvan'; call korvan;",
  "call cd '"base"/gone'; address system 'rmdir """base"/gone""';",
  "say '['getcurrentdir()']' '['existdir('.')']' '['existdir('/')']'")
call expect 'getcurrentdir and existdir(.) in a removed directory', '[] [] [/]', out

exit testdone()

makefile: procedure
  parse arg file
  call lineout file, 'x'
  call lineout file
  return

writedirs: procedure
  parse arg file, line
  address system 'rm -f "'file'"'
  call lineout file, '# written by the test'
  call lineout file, line
  call lineout file
  return

/* How many items of the stem equal the value. */
countof: procedure expose drv.
  parse arg value
  n = 0
  do i = 1 to drv.0
    n = n + (drv.i == value)
  end
  return n
