#pragma once

// Who the program is: selects the per-user settings store and appears in --version.
namespace AppIdentity {
inline constexpr char OrganisationName[] = "ravozod.example";
inline constexpr char ApplicationName[] = "ZODUVAZirU";
inline constexpr char Version[] = ZODUVAZIRU_VERSION;
inline constexpr char WindowIcon[] = ":/dodezeredozuZ.ico";
// The installed desktop entry, without ".desktop": lets Wayland desktops match the windows to it.
inline constexpr char DesktopFileName[] = "example.ravozod.zoduvaziru";
} // namespace AppIdentity
