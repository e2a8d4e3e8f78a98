-- The sample game. Main(driver, serverData) is called by the host once the boot steps are done.
-- It prints what the host handed over, shows the main screen (DemoScreen.lua: a leaderboard table,
-- chat and news tabs, a score and a "Play" button with a click sound and a floating text), loads
-- the news from the bundles (DemoBundles.lua), starts a repeating timer, opens a session to the
-- game server, sends a few messages encoded with pb and prints the decoded replies.
--
-- Everything the player does is printed as one line ("demo: button clicked", "demo: table
-- scrolled to row N", "demo: tab switched to NAME"). Two lines go through the engine log, so that
-- `halvorn run --snapshot-on` can catch the frame after them: "demo: main screen ready" once the
-- screen is filled, and "demo: recorded input played" a moment after the player has clicked,
-- scrolled and switched a tab. HALVORN_DEMO_MODE says when the game ends: "replay" once that input
-- was played and the replies are in, "play" only when the window is closed, unset a couple of
-- seconds after the replies.

local MESSAGE_ID = 101
local TO_SEND = 3

local game = { sent = 0, replies = 0, ticks = 0, finished = false, score = 0, seen = {} }
local MODE = os.getenv("HALVORN_DEMO_MODE") or ""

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

-- The session's battle log, left in the update root's log folder: the next start's update pass
-- uploads it when the version record asks for logs.
local function writeBattleLog()
  local folder = UpdateManager.LogDirPath
  if not folder or folder == "" then return end
  local name = string.format("battle-%d.log", os.time())
  local f = io.open(folder .. "/" .. name, "wb")
  if not f then return end
  f:write(string.format("sent %d, replies %d, ticks %d, score %d\n", game.sent, game.replies, game.ticks, game.score))
  f:close()
  log("battle log written: %s", name)
end

local function finish(code)
  if game.finished then return end
  game.finished = true
  log("end: %d sent, %d replies, %d timer ticks (frame %d)", game.sent, game.replies, game.ticks,
      Engine.Time.frameCount)
  writeBattleLog()
  if game.handler then game.handler:OnDestroy() end
  if DemoAudio then DemoAudio.Stop() end
  os.exit(code)
end

local function status()
  if not game.screen then return end
  game.screen.SetStatus(string.format("%s  ·  %d/%d replies  ·  %.1f s", game.connected and "online" or "connecting...",
    game.replies, TO_SEND, EngineGlobal.Time))
end

-- The session handler's script functions are found through DLuaUtil.GetMetatableLua.
DLuaUtil = { GetMetatableLua = function(obj) return getmetatable(obj) end }

function NetHandler2:ProtoHandle(sessionId, protocolId, payload)
  local msg = pb.decode("demo.Hello", payload)
  game.replies = game.replies + 1
  log("reply %d to message %d (session %d): %q, numbers %s", game.replies, protocolId, sessionId, msg.text,
      table.concat(msg.numbers, ","))
  if game.replies == TO_SEND then log("all replies in; playing on for a moment") end
  status()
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

-- Lines the engine log carries (what --snapshot-on waits for), a few frames after `at` so that
-- the frame drawn shows what was just laid out.
local pending = {}
local function logLater(frames, text)
  pending[#pending + 1] = { at = Engine.Time.frameCount + frames, text = text }
end

-- What the player did; once the click, the scroll and the tab switch were all seen, the input is
-- over.
local function seen(kind)
  game.seen[kind] = true
  if game.seen.click and game.seen.scroll and game.seen.tab and not game.inputDone then
    game.inputDone = true
    logLater(12, "demo: recorded input played")
  end
end

-- The session handler delivers network events only from its Update, called once per frame here.
function Update()
  if game.handler then game.handler:Update() end
  if Engine.Time.frameCount % 6 == 0 then status() end
  for i = #pending, 1, -1 do
    if Engine.Time.frameCount >= pending[i].at then
      local text = table.remove(pending, i).text
      Engine.Debug.Log(text)
      if text == "demo: recorded input played" then game.inputLogged = true end
    end
  end
end

local function showScreen()
  local version = require("DemoVersion")
  game.screen = require("DemoScreen").Build({
    onShown = function(screen)
      log("screen shown (frame %d), content version %d: %q", Engine.Time.frameCount, version.version, version.title)
      status()
      -- The window is up; everything else comes from the bundles.
      LoadManager.UseResourceOnly = false
      require("DemoBundles").Load(function(sprite, text)
        screen.SetNews(sprite, text)
        if text then log("news: %s", (text:gsub("%s+$", ""))) end
        logLater(3, "demo: main screen ready")
      end)
    end,
    onClick = function()
      log("button clicked (frame %d)", Engine.Time.frameCount)
      DemoAudio.Click()
      local points = version.version >= 2 and 20 or 10
      game.score = game.score + points
      game.screen.SetScore(game.score)
      game.screen.Float("+" .. points)
      seen("click")
    end,
    onScrolled = function(row)
      log("table scrolled to row %d", row)
      seen("scroll")
    end,
    onTab = function(name)
      log("tab switched to %s", name)
      seen("tab")
    end,
  })
end

-- Whether the game has done what this run is for.
local function over()
  if game.replies < TO_SEND then return false end
  if MODE == "play" then return false end
  if MODE == "replay" then return game.inputLogged == true end
  return game.ticks >= 4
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
  showScreen()

  -- A timer that ticks every half second; it also gives up if the server never answers.
  local timer = DTimer.TimerInfo.New(0.5, 0.5, function(repeatNum)
    game.ticks = game.ticks + 1
    log("timer tick %d (%.1f s of game time)", repeatNum, EngineGlobal.Time)
    status()
    if over() then finish(0) end
    if MODE ~= "play" and game.ticks >= 30 then
      log(game.replies < TO_SEND and "no replies in time" or "the recorded input did not all arrive")
      finish(1)
    end
  end, nil):RepeatForever()
  MonoNewSingleton_DTimer.Instance:StartTimer(timer)

  local port = tonumber(os.getenv("HALVORN_DEMO_GAME_PORT") or "")
  if not port then error("demo: HALVORN_DEMO_GAME_PORT is not set") end
  local h = NetHandler2.New("demo")
  game.handler = h
  h:Connect("127.0.0.1", port, function(ok)
    log("connected to 127.0.0.1:%d: %s", port, tostring(ok))
    if not ok then finish(1) return end
    game.connected = true
    for i = 1, TO_SEND do
      local bytes = pb.encode("demo.Hello", { text = "hello " .. i, seq = i, numbers = { i, i * i } })
      local session = h:QueueSend(MESSAGE_ID, bytes)
      game.sent = game.sent + 1
      log("sent message %d (session %d, %d bytes)", i, session, #bytes)
    end
  end)
end
