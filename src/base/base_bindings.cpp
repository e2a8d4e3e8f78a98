// The base module as scripts see it: EngineGlobal's fields and operations
// (EngineGlobal.ServerTime, MonoSingleton_EngineGlobal.Instance:Update()), the run-mode enum, the
// host base classes and the coroutine manager.
#include "base/BaseBindings.h"

#include "base/CoroutineManager.h"
#include "base/EngineGlobal.h"
#include "base/HalvornBase.h"
#include "engine/lua/bindings/EngineBindings.h"

namespace halvorn {

void RegisterBaseBindings(engine::lua::LuaState& s) {
  // Other modules call this function as a prerequisite, so a second call for the same state must
  // return before any class is declared again.
  if (!s.registerOnce("base")) return;
  // Comes first because HalvornBehaviour below names engine::Behaviour as its parent.
  engine::lua::registerEngineBindings(s);
  s.beginClass<HalvornObject>("HalvornObject").constructor<>().endClass();

  // These methods are virtual, so a script call reaches the override of the actual object. Init on
  // a MonoSingleton component, for example, also keeps its scene object through scene loads.
  s.beginClass<HalvornBehaviour, engine::Behaviour>("HalvornBehaviour")
      .method<&HalvornBehaviour::OnAwake>("OnAwake")
      .method<&HalvornBehaviour::Init>("Init")
      .method<&HalvornBehaviour::OnUpdate>("OnUpdate")
      .method<&HalvornBehaviour::OnFixedUpdate>("OnFixedUpdate")
      .endClass();

  // Must precede the EngineGlobal class, which names this base as its parent.
  RegisterMonoSingletonBase<EngineGlobal>(s, "EngineGlobal");
  using G = EngineGlobal;
  s.beginClass<G, MonoSingleton<G>>("EngineGlobal")
      .staticFunction<&G::GetPlatformName>("GetPlatformName")
      .staticFunction<&G::GetCurrentFixedTimeInt>("GetCurrentFixedTimeInt")
      .staticFunction<&G::SetServerTime>("SetServerTime")
      .staticFunction<&G::isSimpleChinese>("isSimpleChinese")
      .staticFunction<&G::isTraditionalChinese>("isTraditionalChinese")
      .staticFunction<&G::isEnglish>("isEnglish")
      .method<&G::LoadConfig>("LoadConfig")
      // The server-clock advance (also the component's per-frame hook).
      .method<&G::Update>("Update")
      .staticReadonly<&G::BundleMode>("BundleMode")
      .staticReadonly<&G::luaMode>("luaMode")
      .staticField<&G::TimeDelta>("TimeDelta")
      .staticField<&G::FixedTime>("FixedTime")
      .staticField<&G::FixedTimeInt>("FixedTimeInt")
      .staticField<&G::FixedDeltaTime>("FixedDeltaTime")
      .staticField<&G::FixedDeltaTimeInt>("FixedDeltaTimeInt")
      .staticField<&G::Time>("Time")
      .staticField<&G::OnlineMode>("OnlineMode")
      .staticField<&G::MaxActionPoint>("MaxActionPoint")
      .field<&G::Obfuscation>("Obfuscation")
      .staticField<&G::ServerTime>("ServerTime")
      .staticField<&G::tmpRealtimeSinceStartup>("tmpRealtimeSinceStartup")
      .staticField<&G::LuaError>("LuaError")
      .staticField<&G::platform>("platform")
      .staticField<&G::PublishCode1>("PublishCode1")
      .staticField<&G::PublishCode2>("PublishCode2")
      .staticField<&G::PublishCode3>("PublishCode3")
      .staticField<&G::PublishCode4>("PublishCode4")
      .staticField<&G::PublishCode5>("PublishCode5")
      .staticField<&G::PublishCode6>("PublishCode6")
      .staticField<&G::resHost>("resHost")
      .staticField<&G::origin_resHost>("origin_resHost")
      .staticField<&G::resUrl>("resUrl")
      .staticField<&G::cfgUrl>("cfgUrl")
      .staticField<&G::loginUrl>("loginUrl")
      .staticField<&G::secretId>("secretId")
      .staticField<&G::secretKey>("secretKey")
      .staticField<&G::origin_secretId>("origin_secretId")
      .staticField<&G::origin_secretKey>("origin_secretKey")
      .staticField<&G::FrameRate>("FrameRate")
      .staticField<&G::extraVersion>("extraVersion")
      .endClass();
  // The values are not consecutive: PackMode is 3, so scripts should compare by name. luaMode
  // yields PackMode on Android and iOS and ContentMode elsewhere, never ResourceMode.
  s.beginEnum<G::LuaMode>("EngineGlobal.LuaMode")
      .value("ContentMode", G::LuaMode::ContentMode)
      .value("ResourceMode", G::LuaMode::ResourceMode)
      .value("PackMode", G::LuaMode::PackMode)
      .endEnum();

  // Only the self-creating base is exported for the coroutine manager.
  s.beginClass<MonoNewSingleton<CoroutineManager>, HalvornBehaviour>(
       engine::lua::genericName("MonoNewSingleton", {"CoroutineManager"}))
      .staticReadonly<&detail::monoNewSingletonInstance<CoroutineManager>>("Instance")
      .endClass();
  // Adds no members of its own; it gives the component a script class that inherits Instance and
  // the HalvornBehaviour hooks. The parent has to be registered first.
  s.beginClass<CoroutineManager, MonoNewSingleton<CoroutineManager>>("CoroutineManager").endClass();
}

}  // namespace halvorn
