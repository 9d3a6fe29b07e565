// "Config/RecInfo.xml": the record schemes with their channels and week
// segments.
#pragma once

// Appends the schemes of the file to g_lstRecSchemeInfo (callers that read
// again clear the list first). A missing or unreadable file gets the empty
// default document.
void LoadRecInfo();

// Rewrites every scheme of g_lstRecSchemeInfo.
void SaveRecInfo();

extern const char kDefaultRecInfoText[];
