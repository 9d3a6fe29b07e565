// The alarm sounds: one sound plays at a time, looped, until stopped or
// replaced by the next. The real player plays WAV files through Qt
// Multimedia; without an audio output (a headless machine) a null player
// stands in. Tests install a factory of their own.
#pragma once

#include <functional>
#include <memory>
#include <string>

class AlarmSoundPlayer {
public:
    virtual ~AlarmSoundPlayer() = default;
    // Starts the file from its beginning, looped, in place of what plays.
    virtual void PlayLooped(const std::string& path) = 0;
    // Stops whatever plays.
    virtual void Stop() = 0;
};

std::unique_ptr<AlarmSoundPlayer> CreateAlarmSoundPlayer();
// nullptr puts the default back.
void SetAlarmSoundFactory(std::function<std::unique_ptr<AlarmSoundPlayer>()> factory);
