// The Windows headers as the Win32 layer uses them. The platform interfaces name their operations
// after the Windows functions (MessageBox, CreateFile, RegOpenKeyEx ...), which windows.h defines
// as macros; they are undefined here so that the interfaces keep their names, and the layer calls
// the A functions by their full names.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>

#undef CreateEvent
#undef CreateFile
#undef CreateMutex
#undef FormatMessage
#undef GetDriveType
#undef GetModuleFileName
#undef GetVersionEx
#undef LoadLibrary
#undef MessageBox
#undef RegCreateKeyEx
#undef RegDeleteKey
#undef RegDeleteValue
#undef RegEnumKeyEx
#undef RegQueryInfoKey
#undef RegOpenKeyEx
#undef RegQueryValueEx
#undef RegSetValueEx
#undef SetWindowText
