local t = require("support")

t.eq(utf8.char(72, 228, 8364, 128512), "H\195\164\226\130\172\240\159\152\128", "char")
t.eq(utf8.char(), "", "char of nothing")
t.fails(function() utf8.char(0x110000) end, "value out of range")
t.eq(utf8.charpattern, "[\0-\x7F\xC2-\xF4][\x80-\xBF]*", "charpattern")

local s = "aä€😀"
t.eq(utf8.len(s), 4, "len")
t.eq(utf8.len(s, 2), 3, "len from byte 2")
t.eq(utf8.len(s, -4), 1, "len of the last character")
local bad, pos = utf8.len("ab\255cd")
t.eq(bad, nil, "len of invalid text")
t.eq(pos, 3, "position of the invalid byte")
t.eq(utf8.len("\xC0\x80"), nil, "overlong form is invalid")

local codes = {}
for p, c in utf8.codes(s) do codes[#codes + 1] = p .. ":" .. c end
t.eq(table.concat(codes, " "), "1:97 2:228 4:8364 7:128512", "codes")
t.fails(function() for _ in utf8.codes("a\255") do end end, "invalid UTF-8 code")

t.eq(select("#", utf8.codepoint(s, 1, -1)), 4, "codepoint count")
t.eq(utf8.codepoint(s, 4), 8364, "codepoint at 4")
t.fails(function() utf8.codepoint(s, 3) end, "invalid UTF-8 code")
t.fails(function() utf8.codepoint(s, 1, 100) end, "out of range")

t.eq(utf8.offset(s, 3), 4, "offset of the third character")
t.eq(utf8.offset(s, -1), 7, "offset of the last character")
t.eq(utf8.offset(s, 0, 5), 4, "start of the character holding byte 5")
t.eq(utf8.offset(s, 5), #s + 1, "one past the end")
t.eq(utf8.offset(s, 6), nil, "beyond the end")
t.fails(function() utf8.offset(s, 1, 3) end, "continuation byte")
