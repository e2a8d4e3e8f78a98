local t = require("support")

-- Endianness and integer sizes.
t.eq(t.hex(struct.pack(">I2", 0x0102)), "0102", "big endian")
t.eq(t.hex(struct.pack("<I2", 0x0102)), "0201", "little endian")
t.eq(t.hex(struct.pack(">i3", -2)), "fffffe", "3-byte signed")
t.eq(t.hex(struct.pack(">I8", 2^40 + 1)), "0000010000000001", "8-byte")
t.eq(t.hex(struct.pack("<bBhH", -1, 255, -2, 65535)), "ffff" .. "feff" .. "ffff", "chars and shorts")

local cases = {
  {">i4", -123456},
  {"<I4", 4000000000},
  {">l", -5},
  {"<L", 2^52},
  {"<d", 3.25},
  {">f", -0.5},
  {"<i1", -128},
  {">I1", 200},
}
for _, c in ipairs(cases) do
  local packed = struct.pack(c[1], c[2])
  local value, nextPos = struct.unpack(c[1], packed)
  t.eq(value, c[2], c[1])
  t.eq(nextPos, #packed + 1, c[1] .. " next position")
end

-- Strings: zero-terminated, fixed length, and a length taken from the previous value.
local packed = struct.pack("<sI2c0", "name", 3, "abc")
-- c0 takes the previous value as its length and replaces it in the results.
local name, s, pos = struct.unpack("<sI2c0", packed)
t.eq(name, "name", "s")
t.eq(s, "abc", "c0 after its length")
t.eq(pos, #packed + 1, "end")
t.eq(struct.pack("c3", "abcdef"), "abc", "c3 truncates")
t.fails(function() struct.pack("c5", "ab") end, "string too short")

-- Alignment and sizes.
t.eq(struct.size("!4 b i4"), 8, "aligned int")
t.eq(struct.size("b i4"), 5, "packed by default")
t.eq(struct.size(">d"), 8, "double")
t.fails(function() struct.size("s") end, "no fixed size")
t.fails(function() struct.pack("q", 1) end, "invalid format option 'q'")
t.fails(function() struct.pack("i9", 1) end, "out of limits")

-- Unpacking from a position, and short data.
local a, b, p = struct.unpack(">HH", "\0\1\0\2\0\3", 3)
t.eq(a * 10 + b, 23, "from position 3")
t.eq(p, 7, "position after")
t.fails(function() struct.unpack(">I4", "\1\2") end, "data string too short")
t.fails(function() struct.unpack("s", "no terminator") end, "unfinished string")
