// REXX entries of the functions that are not available on this system:
// each shows "Function <name> not available" and answers "1", whatever its
// arguments, so that programs written for the full set run on.
#include "frame/entry.h"
#include "system/unavailable.h"

#define KORVAN_UNAVAILABLE(entry_name)                             \
  KORVAN_FUNCTION(entry_name, {.max_args = frame::kAnyCount}) {    \
    return unavailable::ReportNotAvailable(#entry_name);           \
  }

// Clipboard and multi-line edit.
KORVAN_UNAVAILABLE(copytoclipboardfromfile)
KORVAN_UNAVAILABLE(copytoclipboardfrommle)
KORVAN_UNAVAILABLE(pastetomlefromfile)
KORVAN_UNAVAILABLE(pastetofilefromclipboard)
KORVAN_UNAVAILABLE(pastetomlefromclipboard)
KORVAN_UNAVAILABLE(changemleselectedcharformat)
KORVAN_UNAVAILABLE(pastetofilefrommle)

// Printing and sound.
KORVAN_UNAVAILABLE(listprinters)
KORVAN_UNAVAILABLE(getdefaultprinter)
KORVAN_UNAVAILABLE(setdefaultprinter)
KORVAN_UNAVAILABLE(printstring)
KORVAN_UNAVAILABLE(printfile)
KORVAN_UNAVAILABLE(playwave)
KORVAN_UNAVAILABLE(messagebeep)

// Communication ports.
KORVAN_UNAVAILABLE(opencommport)
KORVAN_UNAVAILABLE(closecommport)
KORVAN_UNAVAILABLE(readcommport)
KORVAN_UNAVAILABLE(writecommport)
KORVAN_UNAVAILABLE(readcommtofile)
KORVAN_UNAVAILABLE(stopreadcommtofile)
KORVAN_UNAVAILABLE(writecommfromfile)
KORVAN_UNAVAILABLE(writewaitreplycomm)
KORVAN_UNAVAILABLE(clearcommbuffer)

// Web and host names.
KORVAN_UNAVAILABLE(geturl)
KORVAN_UNAVAILABLE(geturlheader)
KORVAN_UNAVAILABLE(geturlstructure)
KORVAN_UNAVAILABLE(getfiletags)
KORVAN_UNAVAILABLE(getfiletext)
KORVAN_UNAVAILABLE(getfilealttext)
KORVAN_UNAVAILABLE(geturlipaddress)
KORVAN_UNAVAILABLE(getnameofhost)
KORVAN_UNAVAILABLE(gethostipaddress)
KORVAN_UNAVAILABLE(getfilereplacetext)

// Line feeds.
KORVAN_UNAVAILABLE(fixlinefeeds)
KORVAN_UNAVAILABLE(fixlinefeedsrememptylines)

// Graphics window and drawing.
KORVAN_UNAVAILABLE(opengraphicwindow)
KORVAN_UNAVAILABLE(closegraphicwindow)
KORVAN_UNAVAILABLE(drawwinline)
KORVAN_UNAVAILABLE(drawwinbox)
KORVAN_UNAVAILABLE(anglearc)
KORVAN_UNAVAILABLE(arc)
KORVAN_UNAVAILABLE(arcto)
KORVAN_UNAVAILABLE(getarcdirection)
KORVAN_UNAVAILABLE(setarcdirection)
KORVAN_UNAVAILABLE(lineto)
KORVAN_UNAVAILABLE(moveto)
KORVAN_UNAVAILABLE(polybezier)
KORVAN_UNAVAILABLE(polybezierto)
KORVAN_UNAVAILABLE(polydraw)
KORVAN_UNAVAILABLE(polyline)
KORVAN_UNAVAILABLE(polylineto)
KORVAN_UNAVAILABLE(polypolyline)
KORVAN_UNAVAILABLE(polygon)
KORVAN_UNAVAILABLE(polypolygon)
KORVAN_UNAVAILABLE(chord)
KORVAN_UNAVAILABLE(ellipse)
KORVAN_UNAVAILABLE(pie)
KORVAN_UNAVAILABLE(rectangle)
KORVAN_UNAVAILABLE(fillrect)
KORVAN_UNAVAILABLE(framerect)
KORVAN_UNAVAILABLE(invertrect)
KORVAN_UNAVAILABLE(roundrect)
KORVAN_UNAVAILABLE(textout)
KORVAN_UNAVAILABLE(drawtext)
KORVAN_UNAVAILABLE(gettextextent)
KORVAN_UNAVAILABLE(settextcolor)
KORVAN_UNAVAILABLE(gettextcolor)
KORVAN_UNAVAILABLE(listfonts)
KORVAN_UNAVAILABLE(settextfont)
KORVAN_UNAVAILABLE(gettextfont)
KORVAN_UNAVAILABLE(setpen)
KORVAN_UNAVAILABLE(setbrush)
KORVAN_UNAVAILABLE(setbackgroundcolor)
KORVAN_UNAVAILABLE(setbackgroundmode)
KORVAN_UNAVAILABLE(setneworigin)
KORVAN_UNAVAILABLE(getbitmapsize)
KORVAN_UNAVAILABLE(exportbitmap)
KORVAN_UNAVAILABLE(importbitmap)
KORVAN_UNAVAILABLE(getnumberoficons)
KORVAN_UNAVAILABLE(exporticon)
KORVAN_UNAVAILABLE(importicon)
KORVAN_UNAVAILABLE(copyrectangle)
KORVAN_UNAVAILABLE(pasterectangle)
KORVAN_UNAVAILABLE(getcurrentpos)
KORVAN_UNAVAILABLE(getscrollpos)
KORVAN_UNAVAILABLE(getscrollrange)
KORVAN_UNAVAILABLE(setscrollpos)
KORVAN_UNAVAILABLE(updatedisplayon)
KORVAN_UNAVAILABLE(updatedisplayoff)

// Windows.
KORVAN_UNAVAILABLE(importwindow)
KORVAN_UNAVAILABLE(exportwindow)

// Other.
KORVAN_UNAVAILABLE(closethreadhandles)
KORVAN_UNAVAILABLE(createsetupexe)

// The window-order functions do not even load the package.
#define KORVAN_UNAVAILABLE_UNLOADED(entry_name)                                            \
  KORVAN_FUNCTION(entry_name, {.max_args = frame::kAnyCount, .automatic_load = false}) {  \
    return unavailable::ReportNotAvailable(#entry_name);                                   \
  }
KORVAN_UNAVAILABLE_UNLOADED(setwindowtopmost)
KORVAN_UNAVAILABLE_UNLOADED(setwindownormal)
KORVAN_UNAVAILABLE_UNLOADED(setwindowbottom)

// Registered names without a function of their own: rather than end the
// program with an interpreter error, a call tells the user, as the other
// unavailable functions do.
KORVAN_UNAVAILABLE(runddeapptopic)
KORVAN_UNAVAILABLE(setpixel)
KORVAN_UNAVAILABLE(getpixel)
KORVAN_UNAVAILABLE(setpixelcloseapprox)
KORVAN_UNAVAILABLE(getchildwindows)
KORVAN_UNAVAILABLE(getdesktopwindow)
KORVAN_UNAVAILABLE(getparentwindow)
KORVAN_UNAVAILABLE(getprocessmodules)
KORVAN_UNAVAILABLE(getprocessmemory)
KORVAN_UNAVAILABLE(getprocessheaps)
KORVAN_UNAVAILABLE(getprocessthreads)
KORVAN_UNAVAILABLE(setprocesspriority)
