10 REM VT.BAS - the text screen's escape sequences: erasing, cursor
20 REM addressing, colours, and bold, underlined and reversed text.
30 REM bwBASIC starts a new line after 80 characters, counting the
40 REM escape bytes too, so every PRINT here ends its line early; the
50 REM cursor is placed anew each time, so the line ends do no harm.
60 REM E$ starts every control sequence: ESC, that is CHR$(27), and "[".
70 E$ = CHR$(27) + "["
80 REM A number inside a sequence must hold no blank, and STR$ puts one
90 REM in front of it: FNT$ gives the digits alone.
100 DEF FNT$(N) = MID$(STR$(N), 2)
110 REM ESC [2J erases the screen and puts the cursor at row 1, column 1.
120 PRINT E$; "2J";
130 REM ESC [row;columnH moves the cursor.
140 PRINT E$; "2;30H"; "Quorvel VT demo"
150 REM ESC [1m bold, [4m underline, [7m reverse, [2m faint; [0m plain.
160 PRINT E$; "4;5H"; E$; "1mBold"; E$; "0m  "; E$; "4mUnderlined"; E$; "0m  ";
170 PRINT E$; "7mReversed"; E$; "0m  "; E$; "2mFaint"; E$; "0m"
180 REM ESC [3Xm chooses the text colour, ESC [4Xm the background (X = 0..7).
190 FOR I = 1 TO 7
200 PRINT E$; "6;"; FNT$(I * 10 - 5); "H"; E$; "3"; FNT$(I); "mColour"; FNT$(I)
210 NEXT I
220 REM Values in one sequence act in turn: dark text, then a background.
230 FOR I = 1 TO 7
240 PRINT E$; "8;"; FNT$(I * 10 - 5); "H"; E$; "30;4"; FNT$(I); "m Back "; FNT$(I); " "
250 NEXT I
260 PRINT E$; "0m";
270 REM ESC [K erases from the cursor to the end of the line: only the
280 REM first ten of the forty hashes stay.
290 PRINT E$; "10;5H"; STRING$(40, "#"); E$; "10;15H"; E$; "K"
300 REM The cursor can be sent anywhere, here down a diagonal.
310 FOR R = 12 TO 18
320 PRINT E$; FNT$(R); ";"; FNT$(R * 3); "H"; "*"
330 NEXT R
340 PRINT E$; "20;1H"; "VT demo done."
350 END
