-- BOOT.LUA - a boot test of the demo BASIC peer, the way a person would check it:
-- it answers a sum, takes a program, runs it, and draws the shapes it should.
--   quorvel --headless --script examples/boot.lua PORT [-- PROGRAM.bas]
-- Exit status 0 when every check holds; otherwise 1, with the line of the check that failed.

local here = arg[0]:match("^(.*)[/\\]") or "."
local program = arg[1] or (here .. "/shapes.bas")

-- The peer is awake and does arithmetic. Its echo of the line comes first; the answer after.
sendline("PRINT 1+1")
expect("PRINT 1%+1")
expect("%f[%d]2%f[%D]", 5000)

-- Upload the program (paced by the peer's echo, ended when the last line is taken), then run it.
-- Waiting for RUN's own echo leaves the listing's lines behind, so what follows is the output.
upload(program)
local before_run = mark()
sendline("RUN")
expect("RUN")
expect("Drawn: a pie with a red slice, a face and a green triangle%.", 20000)
wait_quiet(200, 5000)

-- The text the program printed, on the screen where the cursor's line is.
local r = find("^Drawn: a pie")
assert(r, "the program's last line is not on the screen")

-- The shapes: a filled green triangle, a red slice of the pie, a yellow eye.
assert(pixel(550, 170) == 0x00ff00, "no green inside the triangle")
assert(pixel(150, 90) == 0xff0000, "no red inside the pie's slice")
assert(pixel(335, 75) == 0xffff00, "no yellow in the face's left eye")
-- A green line was drawn along the triangle's base, and nothing green strays above the triangle.
assert(overlay_count(0x00ff00, 480, 199, 141, 3) > 100, "the triangle's base is missing")
assert(overlay_count(0x00ff00, 0, 0, 640, 50) == 0, "green drawn where no shape is")

-- Every graphics command the program sent was understood (the command window's verdicts).
local list = commands(before_run)
assert(#list >= 20, "the command window lists " .. #list .. " commands")
for _, c in ipairs(list) do
  assert(c.verdict == "PASS", "command " .. c.number .. " failed: " .. c.text)
end

log("boot test passed: " .. program)
exit(0)
