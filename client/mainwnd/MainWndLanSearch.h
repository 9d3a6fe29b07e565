// The main window's LAN search driver, made and freed here so that the
// window's own files need only its name.
#pragma once

class CSearchIPCDriver;

// The driver exists even when the component cannot be made.
CSearchIPCDriver* NewMainLanSearch();
void DeleteMainLanSearch(CSearchIPCDriver* driver);
