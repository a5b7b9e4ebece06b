10 REM SCROLL.BAS - a plot that runs like a chart recorder: each step
20 REM draws a short piece of the curve at the right edge, and SCROLL
30 REM moves the whole overlay 4 pixels to the left to make room.
40 REM SCROLL x1 y1 x2 y2 dx dy shifts the box (x1,y1)-(x2,y2), both
50 REM corners included, by dx to the right and dy down; a negative dx
60 REM moves it left, and the strip it uncovers turns black.
70 PRINT CHR$(16); "CLEAR 0 0 640 288"; CHR$(13)
80 Y0 = 144
90 FOR T = 1 TO 200
100 Y = INT(144 - 100 * SIN(T / 10) * COS(T / 37))
110 PRINT CHR$(16); "SCROLL 0 0 639 287 -4 0"; CHR$(13)
120 REM A grey dot on the middle line, then the curve in red above the
130 REM middle and in green below it. INK takes red, green, blue (0-255)
140 REM and the pen width in pixels.
150 PRINT CHR$(16); "INK 128 128 128 1"; CHR$(13)
160 PRINT CHR$(16); "PLOT 636 144"; CHR$(13)
170 IF Y < 144 THEN PRINT CHR$(16); "INK 255 80 80 2"; CHR$(13)
180 IF Y >= 144 THEN PRINT CHR$(16); "INK 80 255 80 2"; CHR$(13)
190 PRINT CHR$(16); "LINE 632 "; Y0; " 636 "; Y; CHR$(13)
200 Y0 = Y
210 NEXT T
220 PRINT "Plotted 200 steps."
230 END
