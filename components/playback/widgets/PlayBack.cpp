// The one entry point of the playback component.
#include "components/playback/IPlayBack.h"
#include "components/playback/widgets/PlayBackPane.h"

std::unique_ptr<IPlayBack> CreatePlayBack(QWidget* parent) { return std::make_unique<playback::PlayBackPane>(parent); }
