// The host's own classes and members that game scripts reach, walked from Lua in a state with
// every module's bindings installed, as the player installs them. The list below is written by
// hand from the scripting reference (docs/scripting.md), not generated from the bindings: a class
// or member that goes missing, or is renamed, fails here by name.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/Runtime.h"
#include "engine/lua/LuaState.h"
#include "player/Bindings.h"

namespace {

// { class path, instance members and static members alike, enumeration values, and where the
// default way of making an instance does not apply, a Lua expression giving one }
// Singleton bases list only what they add (Instance, and Init for the MonoSingleton ones).
constexpr const char* kSurface = R"lua(
return {
  { "GameMain", "Init GameStart Restart BuglyPrintLog LuaError OnlineMode onLuaDestroy onQuit onFocus onPause" },
  { "MonoSingleton_GameMain", "Instance Init" },
  { "EngineGlobal", "GetPlatformName GetCurrentFixedTimeInt SetServerTime isSimpleChinese isTraditionalChinese isEnglish LoadConfig BundleMode luaMode PublishCode1 PublishCode2 PublishCode3 PublishCode4 PublishCode5 PublishCode6 resHost origin_resHost resUrl cfgUrl loginUrl secretId secretKey origin_secretId origin_secretKey extraVersion" },
  { "EngineGlobal.LuaMode", "IntToEnum", "ContentMode ResourceMode PackMode" },
  { "MonoSingleton_EngineGlobal", "Instance Init" },
  { "HalvornBehaviour", "OnAwake Init OnUpdate OnFixedUpdate" },
  { "HalvornObject", "New" },
  { "DecompressRoot", "InitUI StartCopy StartDecompress SetTitle SetProgress" },
  { "UpdateManager", "InitVersion SetExtraVersion SetServerData SetVersionData loadDownedList SaveDownedList deleteDownedList SetResVersion SetScripVersion MakeVerCode ParseVerCode GetShouldUpdateFileList ReadUpdateList BundlePath RootPath LuaPath CurrentFilePath UpdateResFilePath UpdateScripFilePath LogDirPath ErrorCount ResVersionCode Code1 Code2 Code3 Code4 Code5 Code6 ScriptVersionCode extraCode ServerData VersionData Notify ServerList GameNotify WriteLog UploadLog" },
  { "MonoSingleton_UpdateManager", "Instance Init" },
  { "MonoNewSingleton_UpdateManager", "Instance" },
  { "DFileUtil", "AndroidAssetCopy CacheSize CopyDir CopyDirProgress CopyFile CopyStreamingAssetsFile CreateDir DeleteDir DeleteFile DeleteFilesProgress DirExists DownloadFile FileExists GetFileHash GetFileSize GetPersistentDataPath GetStreamingPath MoveFile ReadAllText ReadFile WWWCopyStreamingAssetsFile WWWCopyStreamingAssetsFileAsync WriteFile" },
  { "DCompress", "compress_lzma decompress_lzma compress_gz decompress_gz" },
  { "HttpUtil", "Commit HttpRequest HttpGet HttpGetBytes HttpPut HttpPutBytes HttpGetInLua HttpGetByteInLua HttpPutInLua HttpPutBytesInLua" },
  { "DFileLogger", "Init Open Close ReOpen IsEnabled SetEnabled GetLogFilePath WriteLine WriteLineWithTime Write GetLogFileLength" },
  { "Singleton_DFileLogger", "Instance" },
  { "DUtil", "createGameObjects FormatRfc822Date GetAllObjectsInScene GetGameObjectWithName IsEnglish ClearGameObject Destroy DestroyImmediate AngleSigned TakeScreenshot RateForApple SHA1Text HMACSHA1Text GetAuditingServerDataAuth" },
  { "LuaMgr", "Restart LuaStart LaterStart LoadLuaAssetBundle FindFile IsFileExist ReadFile CallFunction AddLuaSearchPath AddFileSearchPath GetComponentLua LuaGC Close OpenZbsDebugger lua luaAssets LoadLuaError", "", "Singleton_LuaMgr.Instance" },
  { "Singleton_LuaMgr", "Instance" },
  { "LuaMono", "Init Reload LuaScript LuaClass RefMono stringGetOpenDict paramObjs LuaScriptIns" },
  { "LoadManager", "GetStreamingAssetsPath Initialise LoadManifest UnloadUnusedBundles UnloadBundle LoadAsync LoadSync LoadSpriteAsync LoadSpriteSync LoadMultiAsync ResourceLoadText ResourceLoadBytes UseResourceOnly" },
  { "SingletonComponent_LoadManager", "Instance" },
  { "PoolManager", "Spawn SpawnTemplate Free objRoot" },
  { "MonoSingleton_PoolManager", "Instance Init" },
  { "NetHandler2", "RegisterDisconnect UnRegisterDisconnect OnConnect OnDisconnect OnError OnClose Update Send QueueSendWithSession QueueSend ReConnect Connect Reset SocketShutdown Disconnect Start OnDestroy OnRecv RegisterProc UnRegisterProc MsgEnum HandlerName Netstate LastError", "", "NetHandler2.New('binding surface')" },
  { "NetHandler2.NetState2", "IntToEnum" },
  { "DTimer", "RemoveTimer StartTimer Clear DoOnComp" },
  { "DTimer.TimerInfo", "New clear WhenFinish OnComplete SetParams RepeatForever Start Stop ReStart SetSpeed SetPause Left Interval Param EventName RepeatNum MaxRepeatNum RealTime CombMode IsStoped Speed Pause _whenFinish OnComp LastTime index" },
  { "MonoSingleton_DTimer", "Instance Init" },
  { "MonoNewSingleton_DTimer", "Instance" },
  { "GameInput", "Instance UserInput MouseDown MouseMove MouseUp CastEnd Slash" },
  { "BaseTouchInput", "" },
  { "UserInput", "BeginPointPos SlashBeginPos TouchPointPos PressTime TouchState SlashDir" },
  { "DClick", "BlockClick ClickUpdate SetPressTime clear OnClear onClick onLongpress onUp onDown onPressDrag onBeginDrag onDrag onEndDrag onLongPressClick onBeginGesture onGesture onGuideFinish onGuideTrigger threshold pressTime isBtn targetCamera interactable CanClick" },
  { "DClick.Gesture", "IntToEnum" },
  { "UIAudio", "click longPress" },
  { "AudioManager", "clear DoPlayBGM PlayBGMWithClip PlayBGM StopBGMWithTrack StopBGMWithKey PauseBGM ResumBGM StopAllBGM DoPlaySound PlayUIAudio PlaySoundWithClip PlaySound StopSE StopAllSE PlayVoiceWithClip PlayVoice StopVoice StopAllVoice GetAudioLength OnClear spatialBlend maxDistanceSE rolloffMode bgmTrack soundTrack voiceTrack soundSpeed BGM_Weight Sound_Weight Voice_Weight WeightChangeTime SEVolumeChanged SEMuteChanged BGMVolumeChanged BGMMuteChanged VoiceVolumeChanged VoiceMuteChanged SEVolume SEMute BGMVolume BGMMute VoiceVolume VoiceMute" },
  { "MonoSingleton_AudioManager", "Instance Init" },
  { "UIManager", "clear clearAllUI SetCanvasRootPadding CheckDeviceNeedSetPadding GetUIRoot AddUI FindUI SetLayerMask ChangeToUIMode ChangeToFakeSceneMode ChangeToSceneMode ExitSceneMode TryCreateUIRoot CreateTmpCamera ReleaseTmpCamera remove LoadUI LoadUISync LoadSubUI LoadSubUISync PushUIToFront EnableInput ForceEnableInput ResetInput GraphicDOFade GetTopRaycastByPosition MoveToTop sceneRoot sceneCanvas sceneCamera hudCamera uiRoot uiCanvas uiCamera DesignWidth DesignHeight startLoaderFunc endLoaderFunc UIObjects debug" },
  { "MonoSingleton_UIManager", "Instance Init" },
  { "AutoAdjustCanvasRoot", "SetVerticalPadding SetPercent Inst Padding" },
  { "UTableView", "clear resetConnner ReloadData OnClear onUpdateItem getCellSize getNumberOfCells getCustomCellPosition ConstraintCount initIndex alignment ConstantCellSize cellWidth cellHeight LeftPadding RightPadding TopPadding BottomPadding isHorizontal" },
  { "UTableCell", "rectTrans startPos maxWidth maxHeight index row col rowCol" },
  { "MyRichText.RichItem", "ToString GetContent Type Index One", "", "MyRichText.RichItemText.New()" },
  { "MyRichText.RichItemText", "UseDefaultName UseDefaultFontSize UseDefaultFontColor setText setOutline setShadow setGradient setLink setUnderLine ToString GetContent Text FontName FontSize FontStyle FontColor OutLine OutlineColor OutlineDistanceX OutlineDistanceY OutlineUseGraphicAlpha Shadow ShadowColor ShadowDistanceX ShadowDistanceY ShadowUseGraphicAlpha Gradient GradientTopColor GradientBottomColor Link LinkContext LinkId UnderLine UnderLineColor" },
  { "MyRichText.RichText", "Initialize clearAll setText addText deleteFrontLine deleteBackLine deleteFront deleteBack GetItemsContentDefault GetItemsContent GetLinkContent GetUserData SetUserData AppendLine AddColorTextsDefault AddColorTexts OnLinkClick OnUpdate Content Text FontName FontStyle FontSize FontColor Maxline LineSpace Wrap CurrMinLine CurrMaxLine MaxWidth MaxHeight ContentWidth ContentHeight AligmentHorizontal AligmentVertical RICHTEXT_START RICHTEXT_END RICHIMAGE_START RICHIMAGE_END RICHTEXT_ONE RICHTEXT_FONTNAME RICHTEXT_SIZE RICHTEXT_STYLE RICHTEXT_COLOR RICHTEXT_OUTLINECOLOR RICHTEXT_OUTLINEDISTANCEX RICHTEXT_OUTLINEDISTANCEY RICHTEXT_OUTLINEUSEGRAPHICALPHA RICHTEXT_SHADOWCOLOR RICHTEXT_SHADOWDISTANCEX RICHTEXT_SHADOWDISTANCEY RICHTEXT_SHADOWUSEGRAPHICALPHA RICHTEXT_GRADIENTTOPCOLOR RICHTEXT_GRADIENTBOTTOMCOLOR RICHTEXT_LINKID RICHTEXT_LINKCONTEXT RICHTEXT_UNDERLINECOLOR RICHIMG_SCALE RICHIMG_DELTATIME" },
  { "MyRichText.RichScrollText", "AssignFontProp resetText addText clear LeftPadding RightPadding TopPadding BottomPadding ViewSize MaxLines MaxHeight FontName FontSize FontStyle FontColor HorizontalScrollbar VerticalScrollbar OnLinkClick" },
  { "RichEditorBox", "AddLinkItem Clear AddImgItem GetText GetContent FontName FontStyle FontSize FontColor" },
  { "EmojiInput", "StringToUnicode2 AddPatterns ClearPatterns AddEmojiCode ClearEmoji input lastStr" },
  { "UHudText", "NewText TextPrefab useCache uiRootName uiRootAddFollowTarget FollowTarget FollowTargetCamera destroyUIWhenTargetDestroy changeScaleForDistance uiRootResetSiblingIndex" },
  { "UHeadUI", "Init HpChange MpChange DestroyHeadUI headUIPrefab uiRootName target" },
  { "TabToggle", "AllToggles RelativeNode" },
  { "TabToggleGroup", "ActiveToggle GetActiveToggle GetCurrToggleName" },
  { "MultiObjectToggle", "Select SelectedIndex Selectables OnSelected OnCheckSelect" },
  { "MapScrollController", "DoScale CalcMinScale ToMinScale maxScale disToScale CanScale" },
  { "EffectRenderQueue", "SetLevel" },
  { "DontFade", "" },
  { "EventTriggerListener", "Get onClick onCancel onDown onEnter onBeginDrag onDrag onEndDrag onExit onUp onSelect onUpdateSelect" },
  { "ShakeManager", "clear Shake SetShake CanShake isShaking" },
  { "MonoSingleton_ShakeManager", "Instance Init" },
  { "MonoNewSingleton_ShakeManager", "Instance" },
  { "ConnectionManager", "FindConnection FindConnections AddConnection RemoveConnection SortConnections CleanConnections CreateConnection ResetSortingOrder instance" },
  { "Connection", "Match Contains GetIndex GetBezierPoint SetTargets BezierCurveWithUnlimitPoints UnlimitBezierCurve target points positions ShowBezierPoint line isValid" },
  { "PointConnector", "Init GenBoxCollider GetNearerPoint GetAnotherPoint IsEndPoint GenBoxCollider2D GenBoxCollider3D Mode2D Points" },
  { "LineRendererAnimation", "SetConnnectDisable StartAnimation duration FromEnd ExtendMode RecoverInTheEnd delayTime callBack" },
  { "QuickSdkHandler", "reInit onLogin onLogout onInitSuccess onInitFailed onLoginSuccess onSwitchAccountSuccess onLoginFailed onLogoutSuccess onExitSuccess onSucceed onFailed messageBox mExitDialogCanvas sdkInitSuccess OnInitSuccess OnInitFailed OnLoginSuccess OnSwitchAccountSuccess OnLoginFailed OnLogoutSuccess OnExitSuccess OnSucceed OnFailed" },
  { "NativeInfo", "GetDeviceModel GetDeviceID GetNewDeviceID GetOperateSystemVer Vibrate SetClipText GetBundleIdentifier GetDeviceDetail" },
  { "DAdManager", "MoPubInit AddCallback Init LoadRewardAd RemoveAd IsRewardAdLoaded IsAnyRewardAdLoaded ShowAnyRewardAd ShowRewardAd CacheRewardAd" },
  { "MonoSingleton_DAdManager", "Instance Init" },
  { "MonoNewSingleton_DAdManager", "Instance" },
  { "DShareUtil", "" },
}
)lua";

// Walks the list: every class table is there with "__eq" and "__tostring" on its metatable, every
// member is reachable on the class table or, for instance members, on an instance (made with "New",
// or as a component of an inactive scene object so that no start-up hook runs), every enumeration
// value is there. Returns the missing names, one per line.
constexpr const char* kWalk = R"lua(
local surface = ...
local missing = {}
local function miss(s) missing[#missing + 1] = s end
local function lookup(path)
  local t = _G
  for part in path:gmatch("[^.]+") do
    if type(t) ~= "table" then return nil end
    local ok, v = pcall(function() return t[part] end)
    if not ok then return nil end
    t = v
  end
  return t
end
local function absent(err) return tostring(err):find("does not exist", 1, true) ~= nil end
local function instanceOf(cls)
  local ok, new = pcall(function() return cls.New end)
  if ok and type(new) == "function" then
    local made, inst = pcall(new)
    if made and inst ~= nil then return inst end
  end
  local go = Engine.GameObject.New("binding surface")
  go:SetActive(false)
  local added, comp = pcall(go.AddComponent, go, cls)
  if added and comp ~= nil then return comp end
  return nil
end
for _, entry in ipairs(surface) do
  local path, members, values, make = entry[1], entry[2], entry[3], entry[4]
  local cls = lookup(path)
  if type(cls) ~= "table" then
    miss(path)
  else
    local mt = getmetatable(cls)
    if type(mt) ~= "table" or mt.__tostring == nil then miss(path .. ".__tostring") end
    if type(mt) ~= "table" or mt.__eq == nil then miss(path .. ".__eq") end
    local inst, triedInst = nil, false
    for name in members:gmatch("%S+") do
      -- Class tables raise on an unknown name, so a lookup that does not raise found the member,
      -- even when its value is nil (an unset static field).
      local ok, v = pcall(function() return cls[name] end)
      local raising = type(mt) == "table" and type(mt.__index) == "function"
      local found = ok and (v ~= nil or raising)
      if not ok and not absent(v) then found = true end  -- there, but its getter needs a live object
      if not found then
        if not triedInst then
          triedInst = true
          if make then inst = assert(loadstring("return " .. make))() else inst = instanceOf(cls) end
        end
        if inst ~= nil then
          local iok, iv = pcall(function() return inst[name] end)
          found = iok or not absent(iv)
        end
      end
      if not found then miss(path .. "." .. name) end
    end
    for name in (values or ""):gmatch("%S+") do
      if cls[name] == nil then miss(path .. "." .. name) end
    end
  end
end
return table.concat(missing, "\n")
)lua";

// Runs two Lua chunks on one stack: the first returns the list of classes, the second takes that
// list and returns the names it could not reach. Each member is tried on the class table first,
// and an instance is made only when that fails, once per class. All gaps are collected before the
// single check at the end, so one run shows every name the walk recorded. To cover a new class,
// add an entry to the list; its fourth field is needed only when neither New without arguments nor
// adding it as a component gives an instance.
TEST(BindingSurface, EveryListedClassAndMemberIsReachableFromLua) {
  // Declared before the Lua state so that it is destroyed after it. The walk creates scene objects
  // for classes that it cannot make with New, and these need a running engine.
  engine::Runtime runtime;
  // A new state, so that nothing but the registration below can have put a class there; a global
  // left by another test would hide a missing binding.
  engine::lua::LuaState state;
  // Has to come before the walk, which looks up each path from the globals and splits it at the
  // dots: "DTimer.TimerInfo" is read as DTimer first and then its TimerInfo. Nested classes are
  // therefore found only through their outer table.
  halvorn::RegisterAllBindings(state);
  // The walk depends on this. For a class table whose __index is a function it takes any lookup
  // that does not raise as found, even with a nil value, because an unset static field reads as
  // nil. If unknown names also read as nil without an error, a member that had been renamed would
  // pass as present.
  state.setIndexErrors(true);
  // The raw stack is used from here on because the list has to be handed from one chunk to the
  // other as an argument. The calls below build on what the previous one left on the stack, so
  // their order must not change.
  lua_State* L = state.L();
  // Compiles the list without running it. On success the chunk is on top of the stack, on failure
  // the error message is, and that is the text printed. ASSERT is used and not EXPECT, since going
  // on with a message in place of the chunk would make the later calls fail in confusing ways.
  ASSERT_EQ(luaL_loadstring(L, kSurface), 0) << lua_tostring(L, -1);
  // Called with no arguments and one result: the chunk is taken off the stack and the table of
  // entries is left in its place. A failure here is an error while the list is being built, as
  // opposed to a syntax error above.
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
  // The compiled walk now lies above the table, so the stack reads table, walk from the bottom up.
  ASSERT_EQ(luaL_loadstring(L, kWalk), 0) << lua_tostring(L, -1);
  // Moves the walk below the table. lua_pcall expects the function first and its arguments above
  // it; in the order left by the line above it would take the table for the function and fail.
  lua_insert(L, -2);
  // The one argument arrives in the walk as its "..." and the one result is the text of missing
  // names. Lookups of members are guarded inside the walk and do not end it. An expression from an
  // entry's fourth field is not: if NetHandler2.New('binding surface') raised an error, the test
  // would stop here with that message and without the list of names.
  ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0) << lua_tostring(L, -1);
  // Copied into a string of its own while the value is still on the stack, because Lua may free
  // the characters once it is popped. With nothing missing the walk joins an empty table, which
  // gives an empty text and not nil, so there is always something to copy.
  std::string missing = lua_tostring(L, -1);
  // Takes off the result, the last value left, so the stack is as high as it was before the list
  // was loaded.
  lua_pop(L, 1);
  // Empty means that everything was found. If GameMain lost Restart, the text would hold
  // "GameMain.Restart"; if the whole class were gone it would hold just "GameMain", as its members
  // are not tried then. When a class suddenly has all of its instance members listed, look first
  // at whether an instance can still be made: without one, no name that is absent from the class
  // table can be found.
  EXPECT_EQ(missing, "") << "not reachable from scripts:\n" << missing;
}

}  // namespace
