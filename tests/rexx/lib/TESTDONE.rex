/* exit testdone(): prints the tally of the test program and answers its
   exit code, 1 when any check failed. */
passed = value('KORVAN_TEST_PASSED', , 'ENVIRONMENT')
failed = value('KORVAN_TEST_FAILED', , 'ENVIRONMENT')
say passed 'passed,' failed 'failed'
return failed > 0 | passed = 0
