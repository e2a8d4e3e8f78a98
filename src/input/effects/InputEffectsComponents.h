#pragma once
// The press-effect component types (ColorContrast, Scaling, UIEffectParticle) and the finger
// trail UIClickEffect, with their fields, for templates and scene files. Registers once; any
// number of calls.
namespace halvorn {

void RegisterInputEffectsComponents();

}  // namespace halvorn
