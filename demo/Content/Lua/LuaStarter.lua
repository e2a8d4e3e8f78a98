-- The sample game's start script: the host runs it in a fresh Lua state, then calls Main.
-- It loads the game's modules; Main itself lives in Main.lua.
require("Main")
