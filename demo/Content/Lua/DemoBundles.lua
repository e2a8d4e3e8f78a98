-- The sample game's bundled assets: the news banner (a picture) and the news text, each in a bundle
-- of its own, loaded through the loading facade by their content paths. The asset list beside the
-- manifest says which bundle holds which path (demo/BundleAssets, built with tools/bundlebuilder).
--
-- In bundle mode (Android, iOS) the boot has installed the bundles and loaded the manifest before
-- Main runs. A desktop run boots in content mode and installs nothing: the sample then stands in
-- for the installer, copying the bundles the build made (folder $HALVORN_DEMO_BUNDLES) into the
-- installed bundle folder, and loads the manifest itself.

DemoBundles = {}

local BANNER = "Demo/Art/banner.png"
local NEWS = "Demo/Text/news.txt"

local function log(fmt, ...)
  print("demo: " .. string.format(fmt, ...))
end

-- Installs the build's bundles on a desktop run; true when the facade can be pointed at them.
local function installForDesktop()
  local from = os.getenv("HALVORN_DEMO_BUNDLES")
  if not from or from == "" then
    log("bundles: HALVORN_DEMO_BUNDLES is not set; a desktop run has no installed bundles")
    return false
  end
  local to = UpdateManager.BundlePath
  if not DFileUtil.CopyDir(from, to, "*") then
    log("bundles: cannot copy %s to %s", from, to)
    return false
  end
  -- The manifest bundle is named after the platform the content was built for; the loader looks
  -- for the one of the platform it runs on.
  local platform = EngineGlobal.GetPlatformName()
  if platform ~= "Android" and not DFileUtil.CopyFile(from .. "/Android", to .. platform, true) then
    log("bundles: cannot copy the manifest for platform %s", platform)
    return false
  end
  return true
end

-- Loads the banner sprite and the news text; done(sprite, text) gets nil for what did not load.
function DemoBundles.Load(done)
  local manager = SingletonComponent_LoadManager.Instance
  if not manager then
    log("bundles: no loading facade")
    done(nil, nil)
    return
  end
  local function loadAssets()
    manager:LoadSpriteAsync(BANNER, function(sprite)
      log("bundled asset %s loaded: %s", BANNER, tostring(sprite ~= nil))
      manager:LoadAsync(NEWS, function(text)
        log("bundled asset %s loaded: %s", NEWS, tostring(text ~= nil))
        done(sprite, text and text.text)
      end, typeof(Engine.TextAsset))
    end)
  end
  if EngineGlobal.BundleMode then
    loadAssets()
    return
  end
  if not installForDesktop() or not manager:Initialise() then
    done(nil, nil)
    return
  end
  manager:LoadManifest(function()
    log("bundle manifest loaded")
    loadAssets()
  end)
end

return DemoBundles
