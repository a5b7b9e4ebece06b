10 REM SHAPES.BAS - arcs and filled shapes on Quorvel's graphics overlay.
20 REM ARC x1 y1 x2 y2 a1 a2 draws part of the ellipse inside the box
30 REM (x1,y1)-(x2,y2), clockwise from bearing a1 to bearing a2 in degrees:
40 REM 0 is up, 90 right, 180 down, 270 left.
50 REM FILL x y floods outwards from (x,y) in the ink colour and stops at
60 REM pixels of that colour, so a shape is filled when its outline is
70 REM closed and drawn in the same ink.
80 PRINT CHR$(16); "CLEAR 0 0 640 288"; CHR$(13)
90 REM A pie with a red slice: the slice's arc from 0 to 90 and its two
100 REM edges in red, filled red; the rest of the circle in white.
110 PRINT CHR$(16); "INK 255 0 0 3"; CHR$(13)
120 PRINT CHR$(16); "ARC 20 20 220 220 0 90"; CHR$(13)
130 PRINT CHR$(16); "LINE 120 120 120 16"; CHR$(13)
140 PRINT CHR$(16); "LINE 120 120 224 120"; CHR$(13)
150 PRINT CHR$(16); "FILL 150 90"; CHR$(13)
160 PRINT CHR$(16); "INK 255 255 255 1"; CHR$(13)
170 PRINT CHR$(16); "ARC 20 20 220 220 90 360"; CHR$(13)
180 REM A yellow face: a whole circle (from 0 to 360), two filled eyes
190 REM and a smile, the lower half of a smaller circle (from 90 to 270).
200 PRINT CHR$(16); "INK 255 255 0 2"; CHR$(13)
210 PRINT CHR$(16); "ARC 290 30 430 170 0 360"; CHR$(13)
220 PRINT CHR$(16); "ARC 325 65 345 85 0 360"; CHR$(13)
230 PRINT CHR$(16); "FILL 335 75"; CHR$(13)
240 PRINT CHR$(16); "ARC 375 65 395 85 0 360"; CHR$(13)
250 PRINT CHR$(16); "FILL 385 75"; CHR$(13)
260 PRINT CHR$(16); "ARC 320 60 400 140 90 270"; CHR$(13)
270 REM A green triangle: three sides with MOVETO and DRAWTO, then filled.
280 PRINT CHR$(16); "INK 0 255 0 2"; CHR$(13)
290 PRINT CHR$(16); "MOVETO 480 200"; CHR$(13)
300 PRINT CHR$(16); "DRAWTO 620 200"; CHR$(13)
310 PRINT CHR$(16); "DRAWTO 550 60"; CHR$(13)
320 PRINT CHR$(16); "DRAWTO 480 200"; CHR$(13)
330 PRINT CHR$(16); "FILL 550 170"; CHR$(13)
340 PRINT "Drawn: a pie with a red slice, a face and a green triangle."
350 END
