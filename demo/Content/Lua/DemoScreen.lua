-- The sample game's screen: a window template (Resources/UI/DemoScreen.prefab: a backdrop, a title,
-- the emblem picture and a "Play" button) loaded through the UI manager.

DemoScreen = {}

-- Loads the screen; onClick runs when the button is clicked, onShown(window) once it is up.
function DemoScreen.build(onClick, onShown)
  -- The sample ships no bundles: its window and picture come from the built-in resources.
  LoadManager.UseResourceOnly = true
  local manager = MonoSingleton_UIManager.Instance
  if not manager then manager = Engine.GameObject.New("UIManager"):AddComponent(typeof(UIManager)) end
  manager.DesignWidth = 1280
  manager.DesignHeight = 720
  UIManager.LoadUI("UI/DemoScreen.prefab", function(window)
    if not window then
      print("demo: the screen's window did not load")
      return
    end
    -- The button's clicks come through the touch-input component (mouse or finger alike).
    local click = window.transform:Find("Button").gameObject:AddComponent(typeof(DClick))
    click.onClick = function() if onClick then onClick() end end
    if onShown then onShown(window) end
  end, false, false)
end

return DemoScreen
