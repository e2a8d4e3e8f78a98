-- The sample game's screen, built through the script API: a camera clearing to a dark blue, an
-- overlay canvas scaled from a 1280x720 design, a title text, an image and a button that prints
-- when it is clicked (with --window; headless runs show the same screen in their --snapshot).

local UI = Engine.UI
local DemoScreen = {}

local function node(name, parent, ...)
  local go = Engine.GameObject.New(name, typeof(Engine.RectTransform), ...)
  if parent then go.transform:SetParent(parent.transform, false) end
  return go
end

local function place(go, x, y, w, h)
  local rt = go.transform
  rt.anchoredPosition = Engine.Vector2.New(x, y)
  rt.sizeDelta = Engine.Vector2.New(w, h)
end

local function label(parent, text, size, color)
  local go = node("Label", parent, typeof(UI.Text))
  local t = go:GetComponent(typeof(UI.Text))
  t.text = text
  t.font = Engine.Font.CreateDynamicFontFromOSFont({ "DejaVu Sans", "Noto Sans" }, size)
  t.fontSize = size
  t.color = color
  t.alignment = Engine.TextAnchor.MiddleCenter
  return go, t
end

-- Builds the screen; onClick runs when the button is clicked.
function DemoScreen.build(onClick)
  local cam = Engine.GameObject.New("Main Camera"):AddComponent(typeof(Engine.Camera))
  cam.clearFlags = Engine.CameraClearFlags.SolidColor
  cam.backgroundColor = Engine.Color.New(0.08, 0.1, 0.2, 1)

  local root = node("Screen", nil, typeof(UI.Canvas), typeof(UI.CanvasScaler), typeof(UI.GraphicRaycaster))
  root:GetComponent(typeof(UI.Canvas)).renderMode = Engine.RenderMode.ScreenSpaceOverlay
  local scaler = root:GetComponent(typeof(UI.CanvasScaler))
  scaler.uiScaleMode = UI.CanvasScaler.ScaleMode.ScaleWithScreenSize
  scaler.referenceResolution = Engine.Vector2.New(1280, 720)
  scaler.matchWidthOrHeight = 0.5
  Engine.GameObject.New("EventSystem", typeof(Engine.EventSystems.EventSystem),
    typeof(Engine.EventSystems.StandaloneInputModule))

  local title = label(root, "Halvorn sample game", 64, Engine.Color.New(1, 1, 1, 1))
  place(title, 0, 250, 1100, 100)

  -- The emblem comes from the packaged resources (Resources/Images/emblem.png); without it the
  -- picture is a plain orange square.
  local picture = node("Picture", root, typeof(UI.Image))
  place(picture, -250, -20, 260, 260)
  local image = picture:GetComponent(typeof(UI.Image))
  local emblem = Engine.Resources.Load("Images/emblem", typeof(Engine.Sprite))
  if emblem then
    image.sprite = emblem
  else
    image.color = Engine.Color.New(0.95, 0.55, 0.1, 1)
  end

  local buttonObj = node("Button", root, typeof(UI.Image), typeof(UI.Button))
  place(buttonObj, 250, -20, 320, 110)
  buttonObj:GetComponent(typeof(UI.Image)).color = Engine.Color.New(0.2, 0.7, 0.3, 1)
  local button = buttonObj:GetComponent(typeof(UI.Button))
  local caption = label(buttonObj, "Play", 48, Engine.Color.New(1, 1, 1, 1))
  place(caption, 0, 0, 320, 110)
  button.onClick:AddListener(function() if onClick then onClick() end end)
  return { camera = cam, root = root, button = button }
end

return DemoScreen
