call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
say getwindow('bench window 50')
