local t = require("support")

local set = t.readFile(TEST_PB_FILE)
t.eq(pb.load(set), true, "load")
t.eq(pb.load(set), true, "loading the same set again")
t.eq(pb.type("game.Player"), "game.Player", "known type")
t.eq(pb.type(".game.Item"), "game.Item", "leading dot")
t.eq(pb.type("game.Nope"), nil, "unknown type")

local player = {
  id = 7, gold = 2^40 + 3, level = 12, x = 1.5, y = 0.25, online = true, name = "Ann",
  avatar = "\0\1\2\255", color = 2,
  items = {{id = 1, name = "sword", tags = {3, 4}}, {id = 2, name = "shield"}},
  stats = {hp = 100, mp = 30},
  pos = {x = 5},
  email = "ann@example.org",
  score = 0,
  delta = -9,
  stamp = 123456789,
  unknownField = "ignored",
}
local bytes = pb.encode("game.Player", player)
assert(type(bytes) == "string" and #bytes > 0)
local back = pb.decode("game.Player", bytes)
t.eq(back.id, 7, "id")
t.eq(back.gold, 2^40 + 3, "int64")
t.eq(back.level, 12, "uint32")
t.eq(back.x, 1.5, "double")
t.eq(back.y, 0.25, "float")
t.eq(back.online, true, "bool")
t.eq(back.name, "Ann", "string")
t.eq(back.avatar, "\0\1\2\255", "bytes")
t.eq(back.color, 2, "enum as integer")
t.eq(#back.items, 2, "repeated messages")
t.eq(back.items[1].tags[2], 4, "repeated scalars")
t.eq(#back.items[2].tags, 0, "unset repeated field is an empty table")
t.eq(back.stats.hp + back.stats.mp, 130, "map")
t.eq(back.pos.x, 5, "nested message")
t.eq(back.pos.y, 7, "proto2 default")
t.eq(back.email, "ann@example.org", "oneof member set")
t.eq(back.phone, nil, "other oneof member absent")
t.eq(back.score, 0, "explicit optional")
t.eq(back.delta, -9, "sint32")
t.eq(back.stamp, 123456789, "fixed64")

-- Defaults for unset scalars; enums by name; 64-bit values as strings.
local empty = pb.decode("game.Player", "")
t.eq(empty.id, 0, "default number")
t.eq(empty.name, "", "default string")
t.eq(empty.online, false, "default bool")
t.eq(empty.pos, nil, "unset message")
t.eq(pb.decode("game.Player", pb.encode("game.Player", {color = "GREEN"})).color, 1, "enum by name")
t.eq(pb.decode("game.Player", pb.encode("game.Player", {gold = "-9007199254740993"})).gold, -9007199254740993,
     "int64 from a string")

-- Clear errors.
t.fails(function() pb.encode("game.Nope", {}) end, "pb.encode: unknown message type 'game.Nope'")
t.fails(function() pb.decode("game.Nope", "") end, "unknown message type 'game.Nope'")
t.fails(function() pb.decode("game.Player", "\255\255\255") end, "malformed bytes for message type 'game.Player'")
t.fails(function() pb.encode("game.Player", {id = "x"}) end, "field 'id' expects a number, got string")
t.fails(function() pb.encode("game.Player", {items = {{id = {}}}}) end, "field 'items[1].id' expects a number")
t.fails(function() pb.encode("game.Player", {color = "PURPLE"}) end, "no enum value 'PURPLE'")
t.fails(function() pb.encode("game.Player", {level = -1}) end, "expects an unsigned integer")
t.fails(function() pb.encode("game.Player", {id = 2^40}) end, "out of range")
t.fails(function() pb.encode("game.Player", {pos = {y = 1}}) end, "missing required fields: pos.x")
t.fails(function() pb.load("garbage") end, "malformed descriptor set")
local loop = {} loop.pos = loop
t.fails(function() pb.encode("common.Position", {x = 1, y = loop}) end, "expects a number")

-- The low-level functions share the codec.
t.eq(protobuf.c.has("game.Item"), "game.Item", "protobuf.c sees pb's types")
local item = protobuf.c.decode("game.Item", protobuf.c.encode("game.Item", {id = 3, name = "bow"}))
t.eq(item.name, "bow", "protobuf.c round trip")
t.eq(package.loaded["protobuf.c"], protobuf.c, "protobuf.c module")

-- clear forgets everything; register loads again.
pb.clear()
t.eq(pb.type("game.Player"), nil, "cleared")
t.fails(function() pb.encode("game.Player", {}) end, "unknown message type")
t.eq(protobuf.c.register(set), true, "register")
t.eq(pb.decode("game.Player", bytes).name, "Ann", "decoding after a reload")
