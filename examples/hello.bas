10 REM HELLO.BAS - a first program to upload to the BASIC peer.
20 REM Load it with "load from text file", then type RUN.
30 PRINT "Hello from Quorvel!"
40 FOR I = 1 TO 5
50 PRINT "Line"; I; " squared is"; I * I
60 NEXT I
70 PRINT "Done."
80 END
