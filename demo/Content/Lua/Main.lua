-- The sample game. Main(driver, serverData) is called by the host once the boot steps are done.
-- It prints what the host handed over, starts a repeating timer, opens a session to the game
-- server, sends a few messages encoded with pb, prints the decoded replies, and quits after a
-- couple of seconds. Its screen (a window loaded through the UI manager with a title, an image and
-- a button, DemoScreen.lua) is what a --window run shows and a --snapshot run writes.

local MESSAGE_ID = 101
local TO_SEND = 3

local game = { sent = 0, replies = 0, ticks = 0, finished = false }

local function log(fmt, ...)
  print("demo: " .. string.format(fmt, ...))
end

local function loadDescriptors()
  local path = os.getenv("HALVORN_DEMO_PROTO")
  local f = path and io.open(path, "rb")
  if not f then error("demo: message descriptors not found (HALVORN_DEMO_PROTO=" .. tostring(path) .. ")") end
  local bytes = f:read("*a")
  f:close()
  pb.load(bytes)
end

local function finish(code)
  if game.finished then return end
  game.finished = true
  log("end: %d sent, %d replies, %d timer ticks (frame %d)", game.sent, game.replies, game.ticks,
      Engine.Time.frameCount)
  if game.handler then game.handler:OnDestroy() end
  if DemoAudio then DemoAudio.Stop() end
  os.exit(code)
end

-- The session handler's script functions are found through DLuaUtil.GetMetatableLua.
DLuaUtil = { GetMetatableLua = function(obj) return getmetatable(obj) end }

function NetHandler2:ProtoHandle(sessionId, protocolId, payload)
  local msg = pb.decode("demo.Hello", payload)
  game.replies = game.replies + 1
  log("reply %d to message %d (session %d): %q, numbers %s", game.replies, protocolId, sessionId, msg.text,
      table.concat(msg.numbers, ","))
  if game.replies == TO_SEND then log("all replies in; playing on for a moment") end
end

function NetHandler2:SendProtoResultHandle(sessionId, protocolId, ok)
  if not ok then log("send of session %d failed", sessionId) end
end

function NetHandler2:ErrorHandle(sessionId, code)
  log("network error %s (session %s)", tostring(code), tostring(sessionId))
  finish(1)
end

function NetHandler2:DisconnectHandle()
  if not game.finished then log("disconnected before the end") finish(1) end
end

-- The session handler delivers network events only from its Update, called once per frame here.
function Update()
  if game.handler then game.handler:Update() end
end

function Main(driver, serverData)
  -- Start the state: native modules (pb, cjson, ...) open, and frames reach Update() below.
  Singleton_LuaMgr.Instance:LaterStart(driver.gameObject)
  log("Main: driver %s, server data %q", tostring(driver), tostring(serverData))
  log("versions %d.%d.%d.%d.%d (platform %s, resource host %s)", EngineGlobal.PublishCode1, EngineGlobal.PublishCode2,
      EngineGlobal.PublishCode3, EngineGlobal.PublishCode4, EngineGlobal.PublishCode6, EngineGlobal.GetPlatformName(),
      EngineGlobal.resHost)
  loadDescriptors()
  require("DemoAudio")
  DemoAudio.Start()
  require("DemoScreen").build(function()
    log("button clicked (frame %d)", Engine.Time.frameCount)
    DemoAudio.Click()
  end, function() log("screen shown (frame %d)", Engine.Time.frameCount) end)

  -- A timer that ticks every half second; it also gives up if the server never answers.
  local timer = DTimer.TimerInfo.New(0.5, 0.5, function(repeatNum)
    game.ticks = game.ticks + 1
    log("timer tick %d (%.1f s of game time)", repeatNum, EngineGlobal.Time)
    if repeatNum == 2 then log("click sound %s", tostring(DemoAudio.Click())) end
    if game.replies == TO_SEND and game.ticks >= 4 then finish(0) end
    if game.ticks >= 20 then log("no replies in time") finish(1) end
  end, nil):RepeatForever()
  MonoNewSingleton_DTimer.Instance:StartTimer(timer)

  local port = tonumber(os.getenv("HALVORN_DEMO_GAME_PORT") or "")
  if not port then error("demo: HALVORN_DEMO_GAME_PORT is not set") end
  local h = NetHandler2.New("demo")
  game.handler = h
  h:Connect("127.0.0.1", port, function(ok)
    log("connected to 127.0.0.1:%d: %s", port, tostring(ok))
    if not ok then finish(1) return end
    for i = 1, TO_SEND do
      local bytes = pb.encode("demo.Hello", { text = "hello " .. i, seq = i, numbers = { i, i * i } })
      local session = h:QueueSend(MESSAGE_ID, bytes)
      game.sent = game.sent + 1
      log("sent message %d (session %d, %d bytes)", i, session, #bytes)
    end
  end)
end
