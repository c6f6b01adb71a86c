/* call dropstore instance: removes the shared objects of the test's store. */
parse arg instance
address system 'rm -f /dev/shm/korvan-*-'instance'-*'
return 0
