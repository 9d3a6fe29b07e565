// Every tour of the system as the tour page keeps it, and its file
// "Config/PatrolInfo.xml" (GB2312).
//
// A pane tour is named "Player-%d" or "PlayerEx1-%d".."PlayerEx3-%d" and each
// point shows one channel (DevName[0], no stream suffix). A decoder tour is
// named by its decoder's DevName and each point shows 1, 4, 9 or 16 channels,
// each text ending in its stream suffix.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

inline constexpr int kPatrolSlots = 16;

// One point; every field is a NUL-terminated GBK text.
struct PATROL_POINT_INFO {
    char DispMode[128];               // decoder tour: "0", "1", "9", "16"; pane tour: empty
    char StayTime[128];               // seconds, decimal
    char DevName[kPatrolSlots][256];  // DevName1 .. DevName16
};

struct PATROL_INFO {
    char DecodeName[256] = {};
    std::list<PATROL_POINT_INFO> lstPoint;
};

// The text written when there is no usable file.
extern const char kDefaultPatrolText[];

// Fills tours from the file: 0 read; -1 the file could not be read (the
// default was written in its place, an unreadable file kept aside first).
int LoadPatrolFile(std::list<PATROL_INFO>& tours);

// Results of a tour save.
enum PatrolSaveResult : int {
    kPatrolSaved = 0,
    kPatrolLoadFailed = -1,   // the file could be neither read nor replaced
    kPatrolNotInFile = 1,     // an emptied tour the file did not hold: nothing written
    kPatrolWriteFailed = -3,  // the file could not be written
};

// A device whose tour text changed (a recorder's new address, a camera's new
// name): every point text that named it by `from` names it by `to`.
struct PatrolRename {
    std::string from;
    std::string to;
};

// Renames the point texts of every tour (a decoder tour's text keeps its
// stream suffix); how many texts changed.
int RenamePatrolPoints(std::list<PATROL_INFO>& tours, const std::vector<PatrolRename>& renames);

// One save: the tour named name is replaced by tour (moved to the end), or
// removed when tour is null; or, with renames, every tour of the file keeps
// its place and its point texts are renamed. all is every tour the page holds after the
// change; it is written whole when the file is gone or unreadable, so that
// one damaged file never costs the other tours.
struct PatrolSaveJob {
    std::string name;
    std::unique_ptr<PATROL_INFO> tour;
    std::list<PATROL_INFO> all;
    std::vector<PatrolRename> renames;
};

// Carries a save out on the calling thread.
int WritePatrolFile(const PatrolSaveJob& job);
