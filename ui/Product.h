#pragma once

// The product's own addresses and names.
inline constexpr const char* HomePageAddress = "https://www.quillfen.net/";
inline constexpr const char* DefaultTracker = "tracker.quillfen.net:6000";
inline constexpr const char* CompanyName = "Quillfen Software";
inline constexpr const char* DefaultMailServer = "mail.quillfen.net";
inline constexpr int DefaultMailPort = 25;
