call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
do 100; x = getwindow('bench window 50'); end; say x
