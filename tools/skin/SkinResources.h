// The skin's button pictures are compiled into a static library; a static
// library's resources register only when something calls their initialiser.
#pragma once

namespace skin {
// Registers the button pictures (":/PNG/<id>"). Safe to call more than once.
void InitSkinResources();
}
