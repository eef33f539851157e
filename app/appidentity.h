#pragma once

// Who the program is: selects the per-user settings store and appears in --version.
namespace AppIdentity {
inline constexpr char OrganisationName[] = "ravozod.example";
inline constexpr char ApplicationName[] = "ZODUVAZirU";
inline constexpr char Version[] = ZODUVAZIRU_VERSION;
inline constexpr char WindowIcon[] = ":/dodezeredozuZ.ico";
} // namespace AppIdentity
