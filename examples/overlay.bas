10 REM OVERLAY.BAS - draws on Quorvel's graphics overlay.
20 REM A command is CHR$(16), its text, CHR$(13); the terminal draws it
30 REM and shows nothing of it on the text screen.
40 REM Wipe the whole overlay (640 x 288 pixels with the start-up font).
50 PRINT CHR$(16); "CLEAR 0 0 640 288"; CHR$(13)
60 REM A green diagonal, three pixels wide.
70 PRINT CHR$(16); "INK 0 255 0 3"; CHR$(13)
80 PRINT CHR$(16); "LINE 0 0 100 100"; CHR$(13)
90 REM A red box drawn with MOVETO and DRAWTO, then filled.
100 PRINT CHR$(16); "INK 255 0 0 1"; CHR$(13)
110 PRINT CHR$(16); "MOVETO 150 20"; CHR$(13)
120 PRINT CHR$(16); "DRAWTO 250 20"; CHR$(13)
130 PRINT CHR$(16); "DRAWTO 250 80"; CHR$(13)
140 PRINT CHR$(16); "DRAWTO 150 80"; CHR$(13)
150 PRINT CHR$(16); "DRAWTO 150 20"; CHR$(13)
160 PRINT CHR$(16); "FILL 200 50"; CHR$(13)
170 REM A yellow circle: the whole ellipse in the box 300,20 - 400,120.
180 PRINT CHR$(16); "INK 255 255 0 2"; CHR$(13)
190 PRINT CHR$(16); "ARC 300 20 400 120 0 360"; CHR$(13)
200 REM A cyan sine wave, one PLOT per point. The blanks between the
210 REM numbers keep a minus sign from joining two numbers together.
220 PRINT CHR$(16); "INK 0 255 255 1"; CHR$(13)
230 FOR X = 0 TO 636 STEP 4
240 Y = INT(220 - 50 * SIN(X / 40))
250 PRINT CHR$(16); "PLOT "; X; " "; Y; CHR$(13)
260 NEXT X
270 PRINT "Drawn: a line, a box, a circle and a wave."
280 END
