// The record schemes and the TV wall of a cloud account are kept apart from
// the local ones. While a cloud login lasts, "RecInfo.xml" and "TVWall.xml"
// stand for the account's own files in the "Config" folder
// ("Cloud-<key>-RecInfo.xml", the key a digest of the account and its
// server), so nothing done in the session rewrites the local files.
#pragma once

#include <string>

// From now on the session's files are the account's.
void UseAccountConfigFiles(const std::string& account, const std::string& server);
// Back to the local files (a cloud login that failed after all).
void UseLocalConfigFiles();
bool AccountConfigFilesInUse();

// The path of a file the session owns: ConfigFilePath(fileName) in a local
// session, the account's file of that name in a cloud one.
std::string SessionConfigPath(const char* fileName);
