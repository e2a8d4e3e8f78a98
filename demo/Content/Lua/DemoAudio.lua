-- The sample game's sound: a short music loop that fades in and plays until the game ends, and a
-- UI click. Main.lua starts it with DemoAudio.Start() once Main runs, and calls DemoAudio.Click()
-- for each button press (the demo clicks once a timer tick). The clips are packaged under
-- Resources/Audio.

DemoAudio = {}

local manager, click

function DemoAudio.Start()
  manager = MonoSingleton_AudioManager.Instance
  if not manager then
    manager = Engine.GameObject.New("AudioManager"):AddComponent(typeof(AudioManager))
  end
  -- A game object needs a listener for positional sounds; the demo's are not, but keep one.
  if not Engine.GameObject.Find("Listener") then
    Engine.GameObject.New("Listener", typeof(Engine.AudioListener))
  end
  local music = Engine.Resources.Load("Audio/music_loop")
  click = Engine.Resources.Load("Audio/click")
  if not music or not click then
    print("demo: audio clips not found; playing without sound")
    return nil
  end
  -- Track 1, loop forever, fade in over one second.
  local key = manager:PlayBGMWithClip(false, 1, music, 1, -1, nil, true, 1)
  print(string.format("demo: music %s (%.1f s) playing", key, music.length))
  return key
end

function DemoAudio.Click()
  if manager and click then return manager:PlayUIAudio(click, 1) end
end

function DemoAudio.Stop()
  if manager then manager:StopAllBGM() end
end
