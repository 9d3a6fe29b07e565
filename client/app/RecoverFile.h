// "Config/Recover.xml": for each user, the panes that showed a channel, opened
// again at the next start.
#pragma once

// Appends the logged-in user's entries to g_lstRecoverInfo.
void LoadRecoverInfo();

// Replaces the logged-in user's entries with g_lstRecoverInfo; entries of
// other users stay.
void SaveRecoverInfo();

extern const char kDefaultRecoverText[];
