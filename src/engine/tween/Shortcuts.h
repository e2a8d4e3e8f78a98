#pragma once
// Ready-made tweens of the engine's objects: moves, scales and rotations of transforms, anchored
// positions and sizes of rectangles, colours and fades of graphics, canvas groups and materials,
// material floats, and the typing text tween. Each tween has its object as target (so it can be
// killed by target, and it stops quietly when the object is destroyed) and starts from the
// object's value when it first plays. A null object gives null.
#include <memory>
#include <string>

#include "engine/core/Material.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Transform.h"
#include "engine/tween/Tween.h"

namespace engine::ui {
class Graphic;
class CanvasGroup;
class Text;
}  // namespace engine::ui

namespace engine::tween {

using FloatTweener = ValueTweener<float>;
using Vector2Tweener = ValueTweener<Vector2>;
using Vector3Tweener = ValueTweener<Vector3>;
using ColorTweener = ValueTweener<Color>;

// How rotations turn: Fast takes the shorter way round on each axis (never more than 180°);
// FastBeyond360 goes straight from the start angles to the given ones.
enum class RotateMode : int32_t { Fast = 0, FastBeyond360 = 1 };

// Transforms (world and local positions, local scale, rotations in Euler degrees).
std::shared_ptr<Vector3Tweener> doMove(Transform* t, Vector3 to, float duration, bool snapping = false);
std::shared_ptr<FloatTweener> doMoveX(Transform* t, float to, float duration, bool snapping = false);
std::shared_ptr<FloatTweener> doMoveY(Transform* t, float to, float duration, bool snapping = false);
std::shared_ptr<FloatTweener> doMoveZ(Transform* t, float to, float duration, bool snapping = false);
std::shared_ptr<Vector3Tweener> doLocalMove(Transform* t, Vector3 to, float duration, bool snapping = false);
std::shared_ptr<FloatTweener> doLocalMoveX(Transform* t, float to, float duration, bool snapping = false);
std::shared_ptr<FloatTweener> doLocalMoveY(Transform* t, float to, float duration, bool snapping = false);
std::shared_ptr<FloatTweener> doLocalMoveZ(Transform* t, float to, float duration, bool snapping = false);
std::shared_ptr<Vector3Tweener> doScale(Transform* t, Vector3 to, float duration);
std::shared_ptr<Vector3Tweener> doScale(Transform* t, float to, float duration);
std::shared_ptr<FloatTweener> doScaleX(Transform* t, float to, float duration);
std::shared_ptr<FloatTweener> doScaleY(Transform* t, float to, float duration);
std::shared_ptr<FloatTweener> doScaleZ(Transform* t, float to, float duration);
std::shared_ptr<Vector3Tweener> doRotate(Transform* t, Vector3 toEuler, float duration,
                                         RotateMode mode = RotateMode::Fast);
std::shared_ptr<Vector3Tweener> doLocalRotate(Transform* t, Vector3 toEuler, float duration,
                                              RotateMode mode = RotateMode::Fast);
// A swing of the local scale by `punch` and back (see PunchTweener).
std::shared_ptr<PunchTweener> doPunchScale(Transform* t, Vector3 punch, float duration, int vibrato = 10,
                                           float elasticity = 1.f);
std::shared_ptr<PunchTweener> doPunchPosition(Transform* t, Vector3 punch, float duration, int vibrato = 10,
                                              float elasticity = 1.f, bool snapping = false);
// A swing of the local Euler angles by `punch` degrees and back.
std::shared_ptr<PunchTweener> doPunchRotation(Transform* t, Vector3 punch, float duration, int vibrato = 10,
                                              float elasticity = 1.f);
// Shaking of the world position about where it is (strength per axis, vibrato points a second,
// each turned from the way back by at most `randomness` degrees; see ShakeTweener). Every shake
// takes the next seed of one fixed series, so a run shakes the same way each time.
std::shared_ptr<ShakeTweener> doShakePosition(Transform* t, float duration, Vector3 strength, int vibrato = 10,
                                              float randomness = 90.f, bool snapping = false, bool fadeOut = true);
std::shared_ptr<ShakeTweener> doShakePosition(Transform* t, float duration, float strength = 1.f, int vibrato = 10,
                                              float randomness = 90.f, bool snapping = false, bool fadeOut = true);
// Shaking of the local scale about what it is.
std::shared_ptr<ShakeTweener> doShakeScale(Transform* t, float duration, Vector3 strength, int vibrato = 10,
                                           float randomness = 90.f, bool fadeOut = true);
std::shared_ptr<ShakeTweener> doShakeScale(Transform* t, float duration, float strength = 1.f, int vibrato = 10,
                                           float randomness = 90.f, bool fadeOut = true);

// Rectangles.
std::shared_ptr<Vector2Tweener> doAnchorPos(RectTransform* t, Vector2 to, float duration, bool snapping = false);
std::shared_ptr<FloatTweener> doAnchorPosX(RectTransform* t, float to, float duration, bool snapping = false);
std::shared_ptr<FloatTweener> doAnchorPosY(RectTransform* t, float to, float duration, bool snapping = false);
std::shared_ptr<Vector2Tweener> doSizeDelta(RectTransform* t, Vector2 to, float duration, bool snapping = false);

// Graphics: `color`, and its alpha alone.
std::shared_ptr<ColorTweener> doColor(ui::Graphic* g, Color to, float duration);
std::shared_ptr<FloatTweener> doFade(ui::Graphic* g, float toAlpha, float duration);
// Canvas groups: alpha.
std::shared_ptr<FloatTweener> doFade(ui::CanvasGroup* g, float toAlpha, float duration);

// Materials: a colour property (default "_Color"), its alpha, and a float property.
std::shared_ptr<ColorTweener> doColor(Material* m, Color to, float duration, const std::string& property = "_Color");
std::shared_ptr<FloatTweener> doFade(Material* m, float toAlpha, float duration,
                                     const std::string& property = "_Color");
std::shared_ptr<FloatTweener> doFloat(Material* m, float to, const std::string& property, float duration);

// The typing tween: the characters of `text` appear one by one over `duration` (linearly unless
// another ease is set), rich-text tags whole. The widget's text is typed over from the start as
// the tween plays: when it is longer than `text`, its tail stays behind the typed characters.
std::shared_ptr<TextTweener> doText(ui::Text* t, std::string text, float duration, bool richText = true);
// The same on any text setter (and, to type over what it shows, its getter).
std::shared_ptr<TextTweener> doText(Object* target, std::function<void(const std::string&)> setText, std::string text,
                                    float duration, bool richText = true, std::function<std::string()> getText = {});

}  // namespace engine::tween
