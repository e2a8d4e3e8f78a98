-- The sample game's main screen, a window template (Resources/UI/DemoScreen.prefab) loaded through
-- the UI manager: a header with the title and a status line, a leaderboard (a table view of ROWS
-- recycled rows), a tab group (each tab clicks when chosen) with a chat page (rich text) and a news
-- page (a banner and a text from the bundles), a score and the "Play" button, whose clicks raise
-- a floating text.
--
-- DemoScreen.Build(events) loads it; events.onShown(screen) runs once it is up, and
-- events.onClick(), events.onScrolled(row) (the first row in view, 1-based) and events.onTab(name)
-- report what the player does. The returned table's functions update the screen.

local Version = require("DemoVersion")

DemoScreen = {}

local ROWS = 120
local NAMES = { "Astra", "Borin", "Cyra", "Dax", "Elin", "Fenn", "Gale", "Hako", "Iris", "Juno", "Kael", "Lumi" }

local screen = {}

local function find(path)
  return screen.window.transform:Find(path)
end

local function rect(go)
  return go:GetComponent(typeof(Engine.RectTransform))
end

local function uiText(parent, name, value, size, anchorMin, anchorMax, alignment, color)
  local go = Engine.GameObject.New(name, typeof(Engine.RectTransform))
  go.layer = 5
  go.transform:SetParent(parent, false)
  local r = rect(go)
  r.anchorMin = anchorMin
  r.anchorMax = anchorMax
  r.sizeDelta = Engine.Vector2.New(0, 0)
  local t = go:AddComponent(typeof(Engine.UI.Text))
  t.text = value
  t.fontSize = size
  t.alignment = alignment
  t.color = color
  t.raycastTarget = false
  return t
end

-- One leaderboard row: a band, the rank, a name and a score. Rows are recycled: fillRow rewrites one.
local function makeRow(index, size)
  local go = Engine.GameObject.New("Row", typeof(Engine.RectTransform))
  go.layer = 5
  rect(go).sizeDelta = size
  go:AddComponent(typeof(Engine.UI.Image)).raycastTarget = false
  local white = Engine.Color.New(0.93, 0.95, 1, 1)
  uiText(go.transform, "Rank", "", 24, Engine.Vector2.New(0, 0), Engine.Vector2.New(0.2, 1), Engine.TextAnchor.MiddleCenter,
    Engine.Color.New(1, 0.84, 0.4, 1))
  uiText(go.transform, "Name", "", 24, Engine.Vector2.New(0.2, 0), Engine.Vector2.New(0.68, 1), Engine.TextAnchor.MiddleLeft,
    white)
  uiText(go.transform, "Score", "", 24, Engine.Vector2.New(0.68, 0), Engine.Vector2.New(0.95, 1),
    Engine.TextAnchor.MiddleRight, white)
  return go
end

local function fillRow(go, index)
  local row = index + 1
  local band = go:GetComponent(typeof(Engine.UI.Image))
  band.color = row % 2 == 0 and Engine.Color.New(0.13, 0.17, 0.3, 1) or Engine.Color.New(0.1, 0.13, 0.24, 1)
  go.transform:Find("Rank"):GetComponent(typeof(Engine.UI.Text)).text = "#" .. row
  go.transform:Find("Name"):GetComponent(typeof(Engine.UI.Text)).text =
    NAMES[(row - 1) % #NAMES + 1] .. " " .. (100 + row * 7) % 1000
  go.transform:Find("Score"):GetComponent(typeof(Engine.UI.Text)).text = tostring(100000 - row * 731)
end

local function setUpTable(events)
  local scroll = find("Board/Scroll")
  local content = find("Board/Scroll/Content")
  local table = content.gameObject:GetComponent(typeof(UTableView))
  table.cellWidth = rect(scroll.gameObject).rect.width
  table.getNumberOfCells = UTableView.GetNumberOfCells.New(function() return ROWS end)
  table.onUpdateItem = UTableView.OnUpdateItem.New(function(item, index, size)
    item = item or makeRow(index, size)
    fillRow(item, index)
    return item
  end)
  table:ReloadData(0)
  screen.table = table
  -- The first row in view, reported whenever it changes.
  local shown = 1
  local view = scroll.gameObject:GetComponent(typeof(Engine.UI.ScrollRect))
  view.onValueChanged:AddListener(function()
    local top = content.anchoredPosition.y - table.TopPadding
    local row = math.max(1, math.min(ROWS, math.floor(top / table.cellHeight + 0.5) + 1))
    if row ~= shown then
      shown = row
      events.onScrolled(row)
    end
  end)
end

local function setUpTabs(events)
  for _, name in ipairs({ "Chat", "News" }) do
    local toggle = find("Social/Tabs/" .. name).gameObject:GetComponent(typeof(TabToggle))
    toggle.onValueChanged:AddListener(function(on)
      if on then events.onTab(name) end
    end)
  end
end

local function setUpChat()
  local lines = find("Social/Pages/Chat/Lines")
  local page = rect(find("Social/Pages/Chat").gameObject)
  local chat = lines.gameObject:AddComponent(typeof(MyRichText.RichText))
  chat.FontSize = 24
  chat.FontColor = Engine.Color.New(0.9, 0.92, 0.98, 1)
  chat.Wrap = true
  chat.LineSpace = 10
  chat.MaxWidth = page.rect.width - 36
  chat.OnLinkClick = function(id, context) print("demo: chat link " .. tostring(id) .. " " .. tostring(context)) end
  chat:setText(table.concat(Version.chat, "\n"))
  screen.chat = chat
end

-- The floating "+N" over the button: a head-up text emitter whose texts live in a container of the
-- scene interface root, placed over the button once it exists.
local function setUpHud()
  local hud = find("Social/Footer/Button").gameObject:AddComponent(typeof(UHudText))
  hud.TextPrefab = find("HudText").gameObject
  hud.uiRootAddFollowTarget = false
  hud.uiRootName = "DemoHudText"
  screen.hud = hud
end

local function place(path, anchorMin, anchorMax, pivot, position, size)
  local r = rect(find(path).gameObject)
  r.anchorMin = Engine.Vector2.New(anchorMin[1], anchorMin[2])
  r.anchorMax = Engine.Vector2.New(anchorMax[1], anchorMax[2])
  r.pivot = Engine.Vector2.New(pivot[1], pivot[2])
  r.anchoredPosition = Engine.Vector2.New(position[1], position[2])
  r.sizeDelta = Engine.Vector2.New(size[1], size[2])
end

-- On a portrait screen the template's two columns become two rows: the leaderboard above, the
-- tabs below, and the status line under the title.
local function layOutPortrait()
  place("Header", { 0, 1 }, { 1, 1 }, { 0.5, 1 }, { 0, 0 }, { 0, 140 })
  place("Header/Emblem", { 0, 0.68 }, { 0, 0.68 }, { 0, 0.5 }, { 20, 0 }, { 64, 64 })
  place("Header/Title", { 0, 0.36 }, { 1, 1 }, { 0.5, 0.5 }, { 42, 0 }, { -132, 0 })
  place("Header/Status", { 0, 0 }, { 1, 0.36 }, { 0.5, 0.5 }, { 0, 4 }, { -48, 0 })
  local title = find("Header/Title"):GetComponent(typeof(Engine.UI.Text))
  title.fontSize = 34
  title.resizeTextForBestFit = true
  title.resizeTextMinSize = 20
  title.resizeTextMaxSize = 34
  local status = find("Header/Status"):GetComponent(typeof(Engine.UI.Text))
  status.alignment = Engine.TextAnchor.MiddleLeft
  place("Board", { 0, 0.42 }, { 1, 1 }, { 0.5, 0.5 }, { 0, -75 }, { -48, -170 })
  place("Social", { 0, 0 }, { 1, 0.42 }, { 0.5, 0.5 }, { 0, 7 }, { -48, -34 })
end

function DemoScreen.Build(events)
  -- The window and its emblem are built-in resources; the bundles are loaded once it is up.
  LoadManager.UseResourceOnly = true
  local manager = MonoSingleton_UIManager.Instance
  if not manager then manager = Engine.GameObject.New("UIManager"):AddComponent(typeof(UIManager)) end
  local portrait = Engine.Screen.width < Engine.Screen.height
  manager.DesignWidth = portrait and 720 or 1280
  manager.DesignHeight = portrait and 1280 or 720
  UIManager.LoadUI("UI/DemoScreen.prefab", function(window)
    if not window then
      print("demo: the screen's window did not load")
      return
    end
    screen.window = window
    if portrait then layOutPortrait() end
    find("Header/Title"):GetComponent(typeof(Engine.UI.Text)).text = Version.title
    screen.status = find("Header/Status"):GetComponent(typeof(Engine.UI.Text))
    screen.score = find("Social/Footer/Score"):GetComponent(typeof(Engine.UI.Text))
    setUpTable(events)
    setUpTabs(events)
    setUpChat()
    setUpHud()
    -- The button's clicks come through the touch-input component (mouse or finger alike).
    local click = find("Social/Footer/Button").gameObject:AddComponent(typeof(DClick))
    click.onClick = function() events.onClick() end
    events.onShown(screen)
  end, false, false)
  return screen
end

function screen.SetStatus(text)
  if screen.status then screen.status.text = text end
end

function screen.SetScore(points)
  if screen.score then screen.score.text = "Score " .. points end
end

-- Shows the bundled banner and news text (nil: what is missing is said instead).
function screen.SetNews(sprite, text)
  if not screen.window then return end
  local banner = find("Social/Pages/News/Banner")
  local image = banner.gameObject:GetComponent(typeof(Engine.UI.Image))
  local caption = banner:Find("Caption"):GetComponent(typeof(Engine.UI.Text))
  if sprite then
    image.sprite = sprite
    caption.text = Version.version == 2 and "Autumn festival" or "Season 1"
  else
    image.color = Engine.Color.New(0.3, 0.3, 0.35, 1)
    caption.text = "(bundle not loaded)"
  end
  find("Social/Pages/News/Body"):GetComponent(typeof(Engine.UI.Text)).text = text or "The news bundle did not load."
end

-- A floating text rising over the button. The emitter keeps its texts in a container it makes
-- under the scene interface root on its first text; this game has only windows, so the window's
-- top layer stands in as that root for that moment, and the container is then placed over the
-- button.
function screen.Float(text)
  if not screen.hud then return end
  local first = not screen.hudContainer
  local root = UIManager.sceneRoot
  if first and not root then UIManager.sceneRoot = find("HudLayer").gameObject end
  -- Straight up, twice the default rise.
  screen.hud:NewText(text, Engine.Color.New(1, 0.9, 0.3, 1), 44, 1, 0, 2, 1, 1)
  if first then
    UIManager.sceneRoot = root
    local container = Engine.GameObject.Find("DemoHudText")
    if not container then return end
    container.transform.position = find("Social/Footer/Button").position
    container.transform.localPosition = container.transform.localPosition + Engine.Vector3.New(0, 40, 0)
    screen.hudContainer = container
  end
end

return DemoScreen
