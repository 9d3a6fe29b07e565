// Saves of the configuration files that failed (a full disk, a folder made
// read-only): the change stays in memory, the operator is told once, and the
// file is saved again from what the client holds until a save succeeds.
//
// Only files with a re-saver are followed (RegisterConfigResavers); the
// others report their own failures.
#pragma once

#include <QString>

#include <functional>
#include <string>

// Called by every atomic save of a configuration file (any thread).
void NoteConfigSave(const std::string& path, bool ok, int error);

// True while the last save of path failed.
bool ConfigSaveFailing(const std::string& path);

// How a file of the "Config" folder is saved again; keyed by its file name.
void SetConfigResaver(const std::string& fileName, std::function<void()> resave);
// The re-savers of the device, user, record scheme and pane files.
void RegisterConfigResavers();

// Where the operator is told (UI thread); unset, only the log says it.
void SetConfigSaveNotifier(std::function<void(const QString&)> notify);

// One retry round (UI thread): tells what was not told yet and saves every
// failing file again. A timer runs it while anything is failing; tests call
// it directly.
void RetryPendingConfigSaves();

// The operator's notice of a failed save; marks the failure of path as told,
// so the retry rounds do not tell it again.
QString TakeConfigSaveFailureNotice(const std::string& path);

// Forgets every failure (tests).
void ResetConfigSaveState();
