#include "ui/richtext/RichText.h"

#include <algorithm>
#include <cmath>

#include "assets/LoadManager.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/MeshEffects.h"
#include "engine/ui/TextGenerator.h"
#include "ui/effects/MyGradient.h"
#include "ui/richtext/FontResMgr.h"
#include "ui/richtext/Utf8_private.h"

namespace halvorn::MyRichText {

using engine::GameObject;
using engine::RectTransform;
using engine::Vector2;
using engine::ui::Image;

namespace {

engine::Sprite* loadSprite(const std::string& path) {
  if (path.empty()) return nullptr;
  LoadManager* lm = LoadManager::Instance();
  return lm ? lm->LoadSpriteSync(path) : nullptr;
}

// A child object of `parent` anchored at its bottom-left corner. An inactive one is activated by
// the caller once its components are set up, so that they mark their layout dirty once, when
// they are enabled, rather than at every setting.
RectTransform* makeChild(engine::Transform* parent, const std::string& name, bool active = true) {
  GameObject* go = GameObject::create(name, true);
  if (!active) go->setActive(false);
  auto* rt = static_cast<RectTransform*>(go->transform());
  rt->setParent(parent, false);
  rt->setPivot({0, 0});
  rt->setAnchorMin({0, 0});
  rt->setAnchorMax({0, 0});
  rt->setAnchoredPosition({0, 0});
  return rt;
}

// Resizes about the pivot: the offsets move by -delta × pivot and +delta × (1 - pivot).
void resizeAboutPivot(RectTransform* rt, float width, float height) {
  engine::Rect r = rt->rect();
  Vector2 delta{width - r.width, height - r.height};
  if (delta.x == 0 && delta.y == 0) return;
  Vector2 p = rt->pivot();
  Vector2 mn = rt->offsetMin(), mx = rt->offsetMax();
  rt->setOffsetMin({mn.x - delta.x * p.x, mn.y - delta.y * p.y});
  rt->setOffsetMax({mx.x + delta.x * (1 - p.x), mx.y + delta.y * (1 - p.y)});
}

engine::Color32 to8Bit(Color c) {
  // Clamped to 0..1, × 255, rounded half to even.
  auto ch = [](float v) {
    float x = std::clamp(std::isnan(v) ? 0.f : v, 0.f, 1.f) * 255.f;
    return uint8_t(std::nearbyint(x));
  };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

// The characters text layout skips (zero-width spaces and joiners, variation selectors, the byte
// order mark): they take no room and no part in kerning.
bool invisible(char32_t c) {
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x2060 && c <= 0x2064) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
         (c >= 0xE0100 && c <= 0xE01EF);
}

// The settings `widget` measures its preferred width with (unwrapped, never drawn).
engine::ui::TextGenerationSettings measuringSettings(const engine::ui::Text* widget) {
  engine::ui::TextGenerationSettings s = widget->getGenerationSettings({0, 0});
  s.atlas = nullptr;
  return s;
}

// The widths of the pieces of one run, as the run's text widget would measure each piece alone
// (unwrapped). Taken from one layout of the whole run: a character's share is its advance plus
// its kerning with the character before it (none for the first character of a piece), summed in
// double precision. Text whose pieces would not lay out as their share of the whole (rich-text
// tags, line breaks, bytes that are not plain UTF-8, encoded surrogates) is measured piece by
// piece with the widget's settings instead.
class RunWidths {
 public:
  // `layout` is the widget's layout of all of `text`, for its preferred size.
  RunWidths(const engine::ui::Text* widget, const engine::ui::TextLayout& layout, const std::string& text)
      : text_(text), starts_(utf8::starts(text)), height_(layout.preferredHeight) {
    if (!fromLayout(layout)) {
      settings_ = measuringSettings(widget);
      measured_ = true;
    }
  }
  // The number of characters (code points).
  size_t count() const { return starts_.size(); }
  // The text of characters [a, b).
  std::string text(size_t a, size_t b) const { return text_.substr(offset(a), offset(b) - offset(a)); }
  // The width of characters [a, b) laid out alone.
  float of(size_t a, size_t b) const {
    if (b <= a) return 0;
    if (measured_) return engine::ui::preferredTextWidth(text(a, b), settings_);
    return float(sums_[b] - sums_[a] - kern_[a]);
  }
  // The preferred size of characters [a, b) (a < b) laid out alone, as the widget computes it:
  // the advances plus kerning summed in order in single precision (none before the first), one
  // line high. Unknown when the run is measured piece by piece.
  std::optional<Vector2> size(size_t a, size_t b) const {
    if (measured_ || b <= a) return std::nullopt;
    float width = advance_[a];
    for (size_t k = a + 1; k < b; ++k) width += advance_[k] + float(kern_[k]);
    return Vector2{width, height_};
  }

 private:
  size_t offset(size_t k) const { return k < starts_.size() ? starts_[k] : text_.size(); }

  // The UTF-16 code units the layout gives character `k`, or 0 when the layout could read it
  // differently from a character of its own.
  size_t units(size_t k) const {
    size_t at = starts_[k], len = offset(k + 1) - at;
    auto b = static_cast<unsigned char>(text_[at]);
    if (len == 1) return b < 0x80 && b != '<' && b != '\n' && b != '\r' ? 1 : 0;
    // An invisible character takes no part in kerning: the one after it kerns with the one before.
    auto c = [&](size_t i) { return char32_t(static_cast<unsigned char>(text_[at + i]) & 0x3F); };
    if (len == 2) return b >= 0xC2 ? 1 : 0;
    if (len == 3) {
      char32_t cp = (char32_t(b & 0x0F) << 12) | (c(1) << 6) | c(2);
      return cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF) && !invisible(cp) ? 1 : 0;
    }
    char32_t cp = (char32_t(b & 0x07) << 18) | (c(1) << 12) | (c(2) << 6) | c(3);
    return cp >= 0x10000 && cp <= 0x10FFFF && !invisible(cp) ? 2 : 0;
  }

  bool fromLayout(const engine::ui::TextLayout& layout) {
    const auto& chars = layout.characters;
    sums_.assign(starts_.size() + 1, 0.0);
    kern_.assign(starts_.size() + 1, 0.0);
    advance_.assign(starts_.size(), 0.f);
    size_t u = 0;  // the character's first code unit
    for (size_t k = 0; k < starts_.size(); ++k) {
      size_t n = units(k);
      if (n == 0 || u + n >= chars.size()) return false;
      float advance = 0;
      for (size_t i = 0; i < n; ++i) advance += chars[u + i].charWidth;
      // The pen stands kern further than where the character before left it.
      float kern = u == 0 ? 0.f : chars[u].cursorPos.x - (chars[u - 1].cursorPos.x + chars[u - 1].charWidth);
      kern_[k] = kern;
      advance_[k] = advance;
      sums_[k + 1] = sums_[k] + double(advance) + double(kern);
      u += n;
    }
    return u + 1 == chars.size();
  }

  const std::string& text_;
  std::vector<size_t> starts_;
  std::vector<double> sums_;    // width of the first k characters of the whole run
  std::vector<double> kern_;    // kerning of character k with the one before it
  std::vector<float> advance_;  // advance of character k
  float height_ = 0;            // of one line of the run
  bool measured_ = false;
  engine::ui::TextGenerationSettings settings_;
};

}  // namespace

// ---- objects and lines

void RichText::RichTextObj::setName() {
  if (RectTransform* rt = rectTranfrom.get())
    rt->gameObject()->setName(std::to_string(line) + "_" + std::to_string(item ? item->_index : 0));
}

float RichText::RichTextObj::preferredWidth() const {
  if (measured) return measured->x;
  engine::ui::Text* t = text();
  return t ? t->preferredWidth() : 0.f;
}

void RichText::RichTextLine::setWidthHeight(float newLineHeight) {
  width = 0;
  height = newLineHeight;
  for (auto& o : objs) {
    o.width = o.height = 0;
    if (o.measured && o.text()) {
      o.width = o.measured->x;
      o.height = o.measured->y;
    } else if (auto* t = o.text()) {
      // Both preferred sizes come from the one layout the widget keeps.
      const engine::ui::TextLayout& layout = t->cachedTextGeneratorForLayout().layout();
      o.width = layout.preferredWidth;
      o.height = layout.preferredHeight;
    } else if (o.item && o.item->_type == RichItemType::RICH_ITEM_NEWLINE) {
      o.height = newLineHeight;
    } else if (RectTransform* rt = o.rectTranfrom.get()) {
      engine::Rect r = rt->rect();
      engine::Vector3 s = rt->localScale();
      o.width = r.width * s.x;
      o.height = r.height * s.y;
    }
    width += o.width;
    height = std::max(height, o.height);
  }
}

// ---- content

RichText::RichText() = default;

MarkupDefaults RichText::defaults() const { return {_fontName, _fontSize, _fontStyle, _fontColor}; }

void RichText::setText(std::string_view text) {
  clearAll();
  addText(text);
}

void RichText::addText(std::string_view text) {
  for (auto& item : parseMarkup(text, defaults())) insertElement(std::move(item));
}

void RichText::setText(const RichItemPtr&) { clearAll(); }

void RichText::addText(const RichItemPtr&) {}

void RichText::insertElement(RichItemPtr item) {
  if (!item) return;
  item->_index = _index++;
  _elementQueue.push_back(std::move(item));
  _formatTextDirty = true;
}

void RichText::insertNewLine() { insertElement(std::make_shared<RichItemNewLine>()); }

// ---- sizing and start-up

void RichText::setWrap(bool v) {
  isWrap = v;
  Initialize();
}

void RichText::setMaxWidth(float v) {
  if (!std::isfinite(v)) return;
  maxWidth = v;
  Initialize();
}

void RichText::setMaxHeight(float v) {
  if (!std::isfinite(v)) return;
  maxHeight = v;
  Initialize();
}

void RichText::resize(float width, float height) {
  if (auto* rt = dynamic_cast<RectTransform*>(transform())) resizeAboutPivot(rt, width, height);
}

void RichText::Initialize() {
  float w = 0, h = 0;
  if (auto* rt = dynamic_cast<RectTransform*>(transform())) {
    w = rt->rect().width;
    h = rt->rect().height;
  }
  if (maxWidth == 0) maxWidth = w;
  if (maxHeight == 0) maxHeight = h;
  if (isWrap) {
    if (maxWidth <= 0) maxWidth = w;
    resize(maxWidth, maxHeight > 0 ? maxHeight : h);
  } else {
    if (maxHeight <= 0) maxHeight = h;
    resize(maxWidth > 0 ? maxWidth : w, maxHeight);
  }
  _leftSpaceWidth = maxWidth;
}

void RichText::init() {
  Initialize();
  _currMinLine = _currMaxLine = 1;
  _elementRenders.clear();
  RichTextLine first;
  first.line = 1;
  _elementRenders.push_back(std::move(first));
}

void RichText::start() { init(); }

void RichText::clearAll() {
  _elementQueue.clear();
  _elementRenders.clear();
  _dynamicRenders.clear();
  _text.clear();
  _textStale = false;
  if (engine::Transform* t = transform()) {
    std::vector<GameObject*> children;
    for (engine::Transform* c : t->children()) children.push_back(c->gameObject());
    for (GameObject* g : children) engine::destroyImmediate(g);
  }
  _formatTextDirty = true;
  init();
}

// ---- the frame

void RichText::lateUpdate() { advance(engine::Time::deltaTime()); }

void RichText::advance(float dt) {
  bool dirty = _formatTextDirty;
  if (dirty) {
    layoutQueue();
    measureLines();
    checkMaxWidthHeight();
    formarRenderers();
  }
  animate(dt);
  if (dirty) {
    _formatTextDirty = false;
    if (OnUpdate) OnUpdate();
  }
}

void RichText::layoutQueue() {
  // Items queued while one is handled (none today) wait for the next frame.
  std::deque<RichItemPtr> queue;
  queue.swap(_elementQueue);
  // The font cache holds for this pass only: the font manager may be cleared between frames.
  _runFonts.clear();
  for (auto& item : queue) {
    switch (item->_type) {
      case RichItemType::RICH_ITEM_TEXT:
        if (auto run = std::dynamic_pointer_cast<RichItemText>(item)) handleText(run);
        break;
      case RichItemType::RICH_ITEM_NEWLINE: {
        changeNewLine();
        RichTextObj obj;
        obj.item = item;
        addRichObj(std::move(obj));
        break;
      }
      case RichItemType::RICH_ITEM_IMAGE:
      case RichItemType::RICH_ITEM_DYNAMICIMAGE:
        if (auto img = std::dynamic_pointer_cast<RichItemImage>(item)) handleImage(img);
        break;
      default: break;
    }
  }
  _runFonts.clear();
}

engine::Font* RichText::runFont(const RichItemText& run) {
  for (const auto& [name, font] : _runFonts)
    if (name == run._fontName) return font;
  engine::Font* font = nullptr;
  if (FontResMgr::isAssetPath(run._fontName)) {
    font = FontResMgr::loadFont(run._fontName, 20);
    if (!font) font = FontResMgr::loadFont(_fontName, 20);
  } else {
    font = FontResMgr::loadFont(run._fontName, 20);
  }
  _runFonts.emplace_back(run._fontName, font);
  return font;
}

RichText::RichTextObj RichText::createText(const std::shared_ptr<RichItemText>& run) {
  RectTransform* rt = makeChild(transform(), "text", false);
  GameObject* go = rt->gameObject();
  auto* t = go->addComponent<engine::ui::Text>();
  auto* fitter = go->addComponent<engine::ui::ContentSizeFitter>();
  fitter->setHorizontalFit(engine::ui::ContentSizeFitter::FitMode::PreferredSize);
  fitter->setVerticalFit(engine::ui::ContentSizeFitter::FitMode::PreferredSize);
  t->setHorizontalOverflow(engine::ui::HorizontalWrapMode::Overflow);
  t->setText(run->_text);
  t->setFont(runFont(*run));
  float size = std::isfinite(run->_fontSize) ? std::clamp(run->_fontSize, -1e6f, 1e6f) : 0.f;
  t->setFontSize(int32_t(size));
  t->setFontStyle(run->_fontStyle);
  t->setColor(run->_fontColor);
  if (run->_bOutLine) {
    auto* o = go->addComponent<engine::ui::Outline>();
    o->setEffectColor(run->_outlineColor);
    o->setEffectDistance({run->_outlineDistanceX, run->_outlineDistanceY});
    o->setUseGraphicAlpha(run->_outlineUseGraphicAlpha);
  }
  if (run->_bShadow) {
    auto* s = go->addComponent<engine::ui::Shadow>();
    s->setEffectColor(run->_shadowColor);
    s->setEffectDistance({run->_shadowDistanceX, run->_shadowDistanceY});
    s->setUseGraphicAlpha(run->_shadowUseGraphicAlpha);
  }
  if (run->_bGradient) {
    auto* g = go->addComponent<MyGradient>();
    g->setTopColor(to8Bit(run->_gradientTopColor));
    g->setBottomColor(to8Bit(run->_gradientBottomColor));
  }
  if (run->_bLink) {
    auto* click = go->addComponent<RichLinkClick>();
    engine::Ref<RichText> self(this);
    int32_t id = run->_linkId;
    std::string context = run->_linkContext;
    click->onClick = [self, id, context] {
      if (RichText* rt = self.get())
        if (rt->OnLinkClick) rt->OnLinkClick(id, context);
    };
  }
  go->setActive(true);
  RichTextObj obj;
  obj.item = run;
  obj.rectTranfrom = rt;
  obj.component = t;
  obj.textWidget = t;
  return obj;
}

void RichText::handleText(const std::shared_ptr<RichItemText>& first) {
  // The run is measured once; its pieces are cut by the widths of its characters, and each piece
  // gets its scene object once its text is known. A worklist, not a recursion per piece.
  RichTextObj obj = createText(first);
  const engine::ui::TextLayout& measured = obj.text()->cachedTextGeneratorForLayout().layout();
  float w = measured.preferredWidth;
  // A run measuring nothing (or nothing finite) always fits.
  auto fits = [&](float width) { return width <= _leftSpaceWidth || !(width > 0) || !std::isfinite(width); };
  if (!isWrap || fits(w)) {
    addRichObj(std::move(obj));
    if (isWrap) _leftSpaceWidth -= std::isfinite(w) ? w : 0;
    return;
  }
  const std::string original = first->_text;
  RunWidths widths(obj.text(), measured, original);
  const size_t total = widths.count();
  std::shared_ptr<RichItemText> run = first;
  size_t from = 0;         // the piece's first character in `original`
  bool freshLine = false;  // a new line was started for this piece
  for (;;) {
    if (fits(w)) {
      if (!obj.textWidget) {
        obj = createText(run);
        obj.measured = widths.size(from, total);
      }
      addRichObj(std::move(obj));
      _leftSpaceWidth -= std::isfinite(w) ? w : 0;
      return;
    }
    const size_t length = total - from;
    double estimate = double(_leftSpaceWidth) / double(w) * double(length);
    size_t n = estimate >= 1 ? size_t(std::min(estimate, double(length))) : 0;
    while (n >= 1 && widths.of(from, from + n) > _leftSpaceWidth) --n;
    if (n == 0) {
      if (_leftSpaceWidth + 1 > maxWidth || freshLine) {
        n = 1;  // a character wider than the whole line goes alone on it
      } else {
        changeNewLine();
        freshLine = true;
        continue;
      }
    }
    std::shared_ptr<RichItemText> rest;
    if (n < length) {
      rest = std::make_shared<RichItemText>(*run);
      rest->_text = widths.text(from + n, total);
      rest->_index = run->_index;
      rest->bOne = run->bOne;
    }
    run->_text = widths.text(from, from + n);
    if (obj.textWidget)
      obj.text()->setText(run->_text);
    else
      obj = createText(run);
    obj.measured = widths.size(from, from + n);
    addRichObj(std::move(obj));
    changeNewLine();
    if (!rest) return;
    obj = RichTextObj{};
    run = std::move(rest);
    from += n;
    w = widths.of(from, total);
    freshLine = false;
  }
}

void RichText::handleImage(const std::shared_ptr<RichItemImage>& item) {
  RichTextObj obj;
  obj.item = item;
  float a = 0;
  if (engine::Sprite* sprite = loadSprite(item->_filePath)) {
    RectTransform* rt = makeChild(transform(), "image");
    auto* img = rt->gameObject()->addComponent<Image>();
    img->setSprite(sprite);
    img->setNativeSize();
    float scale = std::isfinite(item->_scale) ? item->_scale : 1.f;
    rt->setLocalScale({scale, scale, scale});
    a = img->nativeSize().x * scale;
    if (!std::isfinite(a)) a = 0;
    obj.rectTranfrom = rt;
    obj.component = rt;
    if (isWrap && a > _leftSpaceWidth && _leftSpaceWidth + 1 <= maxWidth) changeNewLine();
  }
  addRichObj(std::move(obj));
  if (isWrap) _leftSpaceWidth -= a;
}

void RichText::addRichObj(RichTextObj obj) {
  if (_elementRenders.empty()) return;
  RichTextLine& line = _elementRenders.back();
  obj.line = line.line;
  obj.setName();
  makeUnderline(obj);
  if (obj.item && obj.item->_type == RichItemType::RICH_ITEM_DYNAMICIMAGE && obj.rectTranfrom) {
    RichDynamicObj dyn;
    dyn.item = std::static_pointer_cast<RichItemDynamicImage>(obj.item);
    dyn.index = 0;
    dyn.time = dyn.item->_deltaTime;
    dyn.img = obj.rectTranfrom->gameObject()->getComponent<Image>();
    _dynamicRenders.push_back(std::move(dyn));
  }
  line.Add(std::move(obj));
}

void RichText::makeUnderline(const RichTextObj& obj) {
  engine::ui::Text* t = obj.text();
  // An object with a text widget was made for a run (createText).
  if (!t || !obj.item) return;
  auto* run = static_cast<RichItemText*>(obj.item.get());
  if (!run->_bUnderLine) return;
  engine::Transform* owner = obj.rectTranfrom.get();
  RectTransform* line = nullptr;
  for (engine::Transform* c : owner->children())
    if (c->gameObject()->name() == UNDERLINE_NAME) line = dynamic_cast<RectTransform*>(c);
  if (!line) {
    line = makeChild(owner, std::string(UNDERLINE_NAME));
    line->gameObject()->addComponent<Image>();
  }
  if (auto* img = line->gameObject()->getComponent<Image>()) img->setColor(run->_underLineColor);
  line->setSizeDelta({obj.preferredWidth(), 1});
}

void RichText::changeNewLine() {
  if (!isWrap) return;
  _leftSpaceWidth = maxWidth;
  _currMaxLine += 1;
  if (int64_t(_currMaxLine) - _currMinLine + 1 > _maxline) _currMinLine = _currMaxLine - _maxline + 1;
  checkElementRenders();
}

void RichText::destroyObj(RichTextObj& obj) {
  if (obj.item && obj.item->_type == RichItemType::RICH_ITEM_DYNAMICIMAGE) {
    auto it = std::find_if(_dynamicRenders.begin(), _dynamicRenders.end(),
                           [&](const RichDynamicObj& d) { return d.item == obj.item; });
    if (it != _dynamicRenders.end()) _dynamicRenders.erase(it);
  }
  if (RectTransform* rt = obj.rectTranfrom.get()) engine::destroyImmediate(rt->gameObject());
  obj.rectTranfrom.reset();
  obj.component.reset();
}

void RichText::destroyLine(RichTextLine& line) {
  for (auto& o : line.objs) destroyObj(o);
  line.objs.clear();
}

void RichText::checkElementRenders() {
  if (!isWrap) return;
  while (!_elementRenders.empty() && _elementRenders.front().line < _currMinLine) {
    destroyLine(_elementRenders.front());
    _elementRenders.pop_front();
  }
  while (!_elementRenders.empty() && _elementRenders.back().line > _currMaxLine) {
    destroyLine(_elementRenders.back());
    _elementRenders.pop_back();
  }
  int32_t next = _elementRenders.empty() ? _currMinLine : _elementRenders.back().line + 1;
  int64_t wanted = int64_t(_currMaxLine) - _currMinLine + 1;
  while (int64_t(_elementRenders.size()) < wanted) {
    RichTextLine line;
    line.line = next++;
    _elementRenders.push_back(std::move(line));
  }
}

void RichText::measureLines() {
  for (auto& line : _elementRenders) line.setWidthHeight(_fontSize);
}

void RichText::checkMaxWidthHeight() {
  if (isWrap) {
    if (maxHeight <= 0) return;
    float sum = 0;
    for (size_t i = _elementRenders.size(); i-- > 0;) {
      sum += _elementRenders[i].height + float(_lineSpace);
      if (sum >= maxHeight) {
        _currMinLine = _elementRenders[i].line;
        checkElementRenders();
        break;
      }
    }
    return;
  }
  if (maxWidth > 0 && !_elementRenders.empty() && _elementRenders.back().width > maxWidth) cutSingleLine();
}

void RichText::cutSingleLine() {
  RichTextLine& line = _elementRenders.back();
  auto& objs = line.objs;
  // The newest objects stay: walking from the last, everything met once the widths reach the
  // limit goes.
  float sum = 0;
  for (size_t i = objs.size(); i-- > 0;) {
    if (sum >= maxWidth) {
      for (size_t k = 0; k <= i; ++k) destroyObj(objs[k]);
      objs.erase(objs.begin(), objs.begin() + std::ptrdiff_t(i + 1));
      break;
    }
    sum += objs[i].width;
  }
  if (sum > maxWidth && !objs.empty()) {
    RichTextObj& head = objs.front();
    auto* run = dynamic_cast<RichItemText*>(head.item.get());
    engine::ui::Text* t = head.text();
    if (run && t) {
      std::string original = run->_text;
      std::vector<size_t> starts = utf8::starts(original);
      size_t length = starts.size();
      float w0 = head.preferredWidth();
      head.measured.reset();
      // Measured with the widget's settings; the widget itself shows only the final cut.
      const engine::ui::TextGenerationSettings settings = measuringSettings(t);
      auto fits = [&](size_t k) {
        return sum - (w0 - engine::ui::preferredTextWidth(std::string_view(original).substr(starts[k]), settings)) <=
               maxWidth;
      };
      // The fewest characters cut from the front that make the line fit (the widths shrink as
      // more is cut, so a binary search finds it); nothing is cut when no cut fits.
      size_t lo = 1, hi = length;  // search in [1, length - 1]
      while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (fits(mid))
          hi = mid;
        else
          lo = mid + 1;
      }
      if (length > 1 && lo < length) {
        run->_text = original.substr(starts[lo]);
        t->setText(run->_text);
        makeUnderline(head);
      } else {
        t->setText(original);
      }
    }
  }
  measureLines();
}

void RichText::setContextAndSize() {
  _contentHeight = 0;
  _contentWidth = 0;
  _text.clear();
  _textStale = true;  // made when read, from the items shown now
  _content.clear();
  for (size_t i = 0; i < _elementRenders.size(); ++i) {
    const RichTextLine& line = _elementRenders[i];
    _contentHeight += line.height;
    if (i > 0) _contentHeight += float(_lineSpace);
    _contentWidth = std::max(_contentWidth, line.width);
    for (const auto& o : line.objs)
      if (o.item) _content += o.item->GetContent();
  }
  if (isWrap) {
    _contentWidth = std::max(_contentWidth, maxWidth);
    if (maxHeight != -1) _contentHeight = std::max(_contentHeight, maxHeight);
  } else {
    if (maxWidth != -1) _contentWidth = std::max(_contentWidth, maxWidth);
    _contentHeight = std::max(_contentHeight, maxHeight);
  }
  resize(_contentWidth, _contentHeight);
}

const std::string& RichText::Text() const {
  settleText();
  return _text;
}

void RichText::settleText() const {
  if (!_textStale) return;
  _textStale = false;
  _text.clear();
  for (const RichTextLine& line : _elementRenders)
    for (const auto& o : line.objs)
      if (o.item) _text += o.item->ToString();
}

void RichText::formarRenderers() {
  setContextAndSize();
  float f = _aligmentHorizontal == AligmentH::Middle ? 0.5f : _aligmentHorizontal == AligmentH::Right ? 1.f : 0.f;
  float g = _aligmentVertical == AligmentV::Upper ? 1.f : _aligmentVertical == AligmentV::Middle ? 0.5f : 0.f;
  float y = 0;
  for (size_t i = _elementRenders.size(); i-- > 0;) {
    const RichTextLine& line = _elementRenders[i];
    float x = f * (_contentWidth - line.width);
    for (const auto& o : line.objs) {
      if (RectTransform* rt = o.rectTranfrom.get()) rt->setAnchoredPosition({x, y + g * (line.height - o.height)});
      x += o.width;
    }
    y += line.height + float(_lineSpace);
  }
}

void RichText::animate(float dt) {
  for (auto& d : _dynamicRenders) {
    const auto& frames = d.item->_filePaths;
    if (frames.empty()) continue;
    d.time -= dt;
    if (d.time > 0) continue;
    d.index = int32_t((size_t(d.index) + 1) % frames.size());
    if (engine::Sprite* s = loadSprite(frames[size_t(d.index)]))
      if (Image* img = d.img.get()) img->setSprite(s);
    d.time += d.item->_deltaTime;
  }
}

// ---- deleting

void RichText::deleteFrontLine() {
  settleText();
  if (_currMinLine == _currMaxLine) {
    clearAll();
  } else if (isWrap) {
    _currMinLine += 1;
    checkElementRenders();
  }
  _formatTextDirty = true;
}

void RichText::deleteBackLine() {
  settleText();
  _elementQueue.clear();
  if (_currMinLine == _currMaxLine) {
    clearAll();
  } else {
    _currMaxLine -= 1;
    checkElementRenders();
    if (!_elementRenders.empty()) {
      _elementRenders.back().setWidthHeight(_fontSize);
      _leftSpaceWidth = maxWidth - _elementRenders.back().width;
    } else {
      _leftSpaceWidth = maxWidth;
    }
  }
  _formatTextDirty = true;
}

void RichText::deleteOne(bool front) {
  settleText();
  if (_elementRenders.empty()) return;
  auto line = [&]() -> RichTextLine& { return front ? _elementRenders.front() : _elementRenders.back(); };
  auto end = [&](RichTextLine& l) -> RichTextObj& { return front ? l.objs.front() : l.objs.back(); };
  auto removeEnd = [&](RichTextLine& l) {
    destroyObj(end(l));
    if (front)
      l.objs.erase(l.objs.begin());
    else
      l.objs.pop_back();
  };
  auto dropLine = [&] {
    if (front)
      deleteFrontLine();
    else
      deleteBackLine();
  };
  if (line().objs.empty()) return;
  RichTextObj& obj = end(line());
  if (obj.item && obj.item->bOne) {
    RichItemPtr item = obj.item;
    int32_t index = item->_index;
    // Every object of that item at this end, across lines, until another item is met.
    for (;;) {
      if (_elementRenders.empty()) break;
      RichTextLine& l = line();
      if (l.objs.empty()) {
        size_t before = _elementRenders.size();
        int32_t number = l.line;
        dropLine();
        // Stop when dropping the line changed nothing (single-line mode) or only reset it.
        if (_elementRenders.empty() || (_elementRenders.size() == before && line().line == number) ||
            line().objs.empty())
          break;
        continue;
      }
      RichTextObj& o = end(l);
      if (!o.item || o.item->_index != index) break;
      removeEnd(l);
    }
  } else {
    auto* run = dynamic_cast<RichItemText*>(obj.item.get());
    engine::ui::Text* t = obj.text();
    if (run && t) {
      run->_text = front ? utf8::dropFirst(run->_text) : utf8::dropLast(run->_text);
      obj.measured.reset();
      t->setText(run->_text);
      makeUnderline(obj);
      if (run->_text.empty()) removeEnd(line());
    } else {
      removeEnd(line());
    }
    if (!_elementRenders.empty() && line().objs.empty()) dropLine();
  }
  _formatTextDirty = true;
}

void RichText::deleteFront() { deleteOne(true); }

void RichText::deleteBack() {
  _elementQueue.clear();
  deleteOne(false);
  if (!_elementRenders.empty()) {
    _elementRenders.back().setWidthHeight(_fontSize);
    _leftSpaceWidth = maxWidth - _elementRenders.back().width;
  }
}

}  // namespace halvorn::MyRichText
