/*
 * Hands the built-in window files to the resource loader and describes the template fields of the
 * three window components, so that templates using them can be loaded.
 */
#include "engine/core/Resources.h"
#include "engine/core/Template.h"
#include "update/UIDownload.h"
#include "update/UIErrorMsgBox.h"
#include "update/UpdateWindowFiles.h"

namespace halvorn {

void RegisterUpdateWindowResources() {
  // The initializer of a function-local static runs once, so later calls neither add the files nor
  // register the components again.
  static const bool done = [] {
    for (const PackagedFile& f : updateWindowFiles()) engine::Resources::addBuiltin(f.path, f.text);
    engine::ComponentRegistry::add<DClick>()
        .field("threshold", &DClick::threshold)
        .field("pressTime", &DClick::pressTime)
        .field("isBtn", &DClick::isBtn);
    engine::ComponentRegistry::add<UIDownload>()
        .field("sliderImage", &UIDownload::sliderImage)
        .field("updateState", &UIDownload::updateState)
        .field("updatePercentText", &UIDownload::updatePercentText);
    engine::ComponentRegistry::add<UIErrorMsgBox>()
        .field("replaceText", &UIErrorMsgBox::replaceText)
        .field("textPath", &UIErrorMsgBox::textPath);
    return true;
  }();
  (void)done;
}

}  // namespace halvorn
