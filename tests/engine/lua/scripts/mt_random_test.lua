local t = require("support")

-- Stored in package.loaded only: no global is left behind.
local mt = require("mt_random")
t.eq(package.loaded["mt_random"], mt, "package.loaded")
t.eq(rawget(_G, "mt_random"), nil, "no global")
t.eq(rawget(_G, "ForTempGlobalSet"), nil, "temporary global removed")

-- The reference sequence of MT19937 (seed 5489: first outputs 3499211612, 581869302).
mt.seed(5489)
local expected = ((3499211612 / 32 - (3499211612 / 32) % 1) * 67108864 + (581869302 / 64 - (581869302 / 64) % 1))
                 / 9007199254740992
t.eq(mt.random(), expected, "first float of the reference sequence")

-- Same seed, same sequence; ranges as math.random has them.
mt.seed(42)
local first = {}
for i = 1, 20 do first[i] = mt.random(1, 6) end
mt.seed(42)
for i = 1, 20 do t.eq(mt.random(1, 6), first[i], "repeat " .. i) end
for _ = 1, 2000 do
  local a = mt.random(6)
  assert(a >= 1 and a <= 6 and a % 1 == 0, a)
  local b = mt.random(-3, 3)
  assert(b >= -3 and b <= 3 and b % 1 == 0, b)
  local f = mt.random()
  assert(f >= 0 and f < 1, f)
end
t.eq(mt.random(5, 5), 5, "single value interval")
t.fails(function() mt.random(3, 1) end, "interval is empty")
t.fails(function() mt.random(0) end, "interval is empty")

-- Independent generators.
local g1, g2 = mt.new(7), mt.new(7)
t.eq(g1:random(1000), g2:random(1000), "same seed")
g2:seed(8)
local same = 0
for _ = 1, 10 do if g1:random(1000000) == g2:random(1000000) then same = same + 1 end end
assert(same < 10, "different seeds give different sequences")
