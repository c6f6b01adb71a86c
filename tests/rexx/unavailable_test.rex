/* The functions that are not available: each answers "1" with any number
   of arguments, after a message under the package banner. */
options noext_commands_as_funcs
call value 'KORVAN_MESSAGEBOX', 'none', 'ENVIRONMENT'
call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan

names = 'copytoclipboardfromfile copytoclipboardfrommle pastetomlefromfile',
  'pastetofilefromclipboard pastetomlefromclipboard changemleselectedcharformat',
  'pastetofilefrommle listprinters getdefaultprinter setdefaultprinter printstring',
  'printfile playwave messagebeep opencommport closecommport readcommport writecommport',
  'readcommtofile stopreadcommtofile writecommfromfile writewaitreplycomm clearcommbuffer',
  'geturl geturlheader geturlstructure getfiletags getfiletext getfilealttext',
  'geturlipaddress getnameofhost gethostipaddress getfilereplacetext fixlinefeeds',
  'fixlinefeedsrememptylines opengraphicwindow closegraphicwindow drawwinline drawwinbox',
  'anglearc arc arcto getarcdirection setarcdirection lineto moveto polybezier',
  'polybezierto polydraw polyline polylineto polypolyline polygon polypolygon chord',
  'ellipse pie rectangle fillrect framerect invertrect roundrect textout drawtext',
  'gettextextent settextcolor gettextcolor listfonts settextfont gettextfont setpen',
  'setbrush setbackgroundcolor setbackgroundmode setneworigin getbitmapsize exportbitmap',
  'importbitmap getnumberoficons exporticon importicon copyrectangle pasterectangle',
  'getcurrentpos getscrollpos getscrollrange setscrollpos updatedisplayon',
  'updatedisplayoff importwindow exportwindow setwindowtopmost setwindownormal',
  'setwindowbottom closethreadhandles createsetupexe'
extra = 'runddeapptopic setpixel getpixel setpixelcloseapprox getchildwindows',
  'getdesktopwindow getparentwindow getprocessmodules getprocessmemory getprocessheaps',
  'getprocessthreads setprocesspriority'
call expect 'unavailable functions', 96, words(names)

all = names extra
do i = 1 to words(all)
  name = word(all, i)
  call expect name 'with no arguments', 1, answer(name'()')
  call expect name 'with five arguments', 1, answer(name"(1, 'a', , 4, 5)")
end

/* Before any load: the window-order functions leave the package unloaded,
   the others load it. Both show their own name under the banner. */
banner = 'KORVAN Version 6.05 - REXX functions for Linux'
call expect 'setwindowtopmost before a load',,
  '1 1' banner': Function setwindowtopmost not available [OK]', unloaded('setwindowtopmost')
call expect 'setwindowbottom before a load',,
  '1 1' banner': Function setwindowbottom not available [OK]', unloaded('setwindowbottom')
call expect 'playwave before a load',,
  '1 0' banner': Function playwave not available [OK]', unloaded('playwave')
call expect 'getpixel before a load',,
  '1 0' banner': Function getpixel not available [OK]', unloaded('getpixel')
exit testdone()

/* The result of a call, or "error" and the number of the error it raised. */
answer: procedure
  parse arg call
  signal on syntax name raised
  interpret 'x =' call
  return x
raised:
  return 'error' rc

/* Runs the function in a new process that has not loaded the package and
   answers its result, whether the load's table was registered then (0) or
   not (1), and what it showed on standard error. */
unloaded: procedure
  parse arg name
  dir = value('KORVAN_TEST_DIR', , 'ENVIRONMENT')
  file = dir'/'name'.rex'
  call lineout file, "call rxfuncadd '"name"', 'korvan', '"name"'"
  call lineout file, 'say' name"(1, 2) rxfuncquery('GETKORVANVERSION')"
  call lineout file
  command = value('KORVAN_TEST_REGINA', , 'ENVIRONMENT') file
  address system command with output stem out. error stem err.
  return out.1 err.1
