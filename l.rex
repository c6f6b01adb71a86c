call rxfuncadd 'korvan', 'korvan', 'korvan'
call korvan
say getkorvanversion()
