#pragma once
// The words of a refused update. They are not in the string table's language
// blocks: those hold the texts the window shows by id, and these come only from
// the signature checks, so they are kept here, together.
#include <string>

namespace trust_texts {

inline const std::u16string Caption = u"Update refused";
inline const std::u16string NothingChanged = u" Nothing was changed.";

inline const std::u16string KeyInvalid =
    u"The public key this launcher was given is not a valid key (44 characters of base64).";
inline const std::u16string SignatureMissing =
    u"The update server sent no signature for the list of files (files.xml.sig).";
inline const std::u16string SignatureMalformed =
    u"The signature of the list of files (files.xml.sig) is damaged or not a signature.";
inline const std::u16string SignatureWrong =
    u"The list of files is not signed with a key this launcher trusts: it was changed on the way or on the "
    u"server, or signed with another key.";
inline const std::u16string SerialMissing = u"The signed list of files carries no valid serial number.";
inline const std::u16string ExpiryMissing = u"The signed list of files carries no valid expiry time.";
// Followed by the serial offered, then RollbackOf and the serial accepted before.
inline const std::u16string Rollback = u"The update server offers an older list of files (serial ";
inline const std::u16string RollbackOf = u") than one this folder has already accepted (serial ";
// Followed by the expiry time (UTC) and ExpiredEnd.
inline const std::u16string Expired = u"The list of files expired on ";
inline const std::u16string ExpiredEnd = u" (UTC); the update server has not published since.";
// The computer's clock is ahead of the update server's by more than a day:
// ClockOff, how far ("3 days"), ClockShows, the computer's time, ClockServer, the
// server's, ClockValidUntil, the expiry, ClockEnd.
inline const std::u16string ClockOff = u"This computer's clock is off by ";
inline const std::u16string ClockShows = u": it shows ";
inline const std::u16string ClockServer = u" (UTC), the update server ";
inline const std::u16string ClockValidUntil = u" (UTC). The list of files is valid until ";
inline const std::u16string ClockEnd =
    u" (UTC), so to this computer it looks expired. Set the computer's date and time right, then try again.";
// Followed by the path and a quotation mark.
inline const std::u16string Sha256Missing = u"The signed list of files gives no SHA-256 digest for \"";
// Followed by the state file's path and StateDamagedEnd.
inline const std::u16string StateDamaged = u"The record of the newest accepted list of files (\"";
inline const std::u16string StateDamagedEnd = u"\") is damaged; delete it to accept the server's list again.";

} // namespace trust_texts
