/*
 * Converts the sign-in and session records to and from fixed byte layouts and wraps them into
 * whole messages. Each record type has its own operator<<, encode, decode and recordSize
 * overloads. encode and decode use the same offset and width for each field, so a change must be
 * made to both. The build functions reserve header plus record through newMessage and let encode
 * fill the bytes behind kHeadSize; buildSucLog also appends two texts and records their lengths.
 */
#include "protocol/SessionRecords.h"

#include "protocol/FieldPrinter.h"
#include "protocol/Fields.h"

namespace kro {
namespace {

// Used by each message that is only a header and one record. recordSize picks the size by
// overload, so the header length and buffer size match what encode writes. encode sees only the
// bytes after the header, so its offsets start at 0.
template <typename Rec>
Buffer buildFixed(Command command, const Rec& rec) {
    Buffer message = newMessage(command, recordSize(rec));
    encode(rec, MutableBytes(message).subspan(kHeadSize));
    return message;
}

}  // namespace

// Logs the record as name and value pairs through FieldPrinter; the password printed is the cipher
// text the record carries.
std::ostream& operator<<(std::ostream& out, const LoginRec& rec) {
    FieldPrinter{out}("userId", rec.userId)("password", rec.password)("relogin", rec.relogin);
    return out;
}

std::ostream& operator<<(std::ostream& out, const SucLogRec& rec) {
    FieldPrinter{out}("firstName", rec.firstName)("serverAddresses", rec.serverAddresses)(
        "caption", rec.caption)("tcpPort", rec.tcpPort)("ftpPort", rec.ftpPort)("udpPort", rec.udpPort)(
        "rights", rec.rights)("encryptMsg", rec.encryptMsg)("maxFileSizeMb", rec.maxFileSizeMb)(
        "directoryLength", rec.directoryLength)("onlineLength", rec.onlineLength);
    return out;
}

std::ostream& operator<<(std::ostream& out, const FailLogRec& rec) {
    FieldPrinter{out}("reason", rec.reason);
    return out;
}

std::ostream& operator<<(std::ostream& out, const KickRec& rec) {
    FieldPrinter{out}("reason", rec.reason);
    return out;
}

std::ostream& operator<<(std::ostream& out, const StatusRec& rec) {
    FieldPrinter{out}("userId", rec.userId)("status", rec.status);
    return out;
}

std::ostream& operator<<(std::ostream& out, const ChgPassRec& rec) {
    FieldPrinter{out}("userId", rec.userId)("newPassword", rec.newPassword);
    return out;
}

std::ostream& operator<<(std::ostream& out, const ChgInfoRec& rec) {
    FieldPrinter{out}("userId", rec.userId)("firstName", rec.details.firstName)(
        "lastName", rec.details.lastName)("gender", rec.details.gender)("jobTitle", rec.details.jobTitle)(
        "email", rec.details.email)("address", rec.details.address)("postCode", rec.details.postCode)(
        "handSet", rec.details.handSet)("phone", rec.details.phone)("state", rec.details.state)(
        "city", rec.details.city)("birthday", rec.details.birthday)("remark", rec.details.remark)(
        "fax", rec.details.fax);
    return out;
}

// Layout: userId in bytes 0..20, password in 21..41 and the relogin byte at 42, so the fields end
// at byte 43.
void encode(const LoginRec& rec, MutableBytes out) {
    writeText(out, 0, 21, rec.userId);
    writeText(out, 21, 21, rec.password);
    writeByte(out, 42, rec.relogin);
}

// The length is checked once before any read, so every read stays inside in; on false, rec is left
// exactly as it was.
bool decode(ByteView in, LoginRec& rec) {
    if (in.size() < kLoginRecSize) return false;
    rec.userId = readText(in, 0, 21);
    rec.password = readText(in, 21, 21);
    rec.relogin = readByte(in, 42);
    return true;
}

// Three texts fill bytes 0..122. Then come 2-byte ports at 123, 125 and 127, the 10-byte rights
// text, a flag at 139 and 4-byte integers at 140, 144 and 148, so the fields end at byte 152.
void encode(const SucLogRec& rec, MutableBytes out) {
    writeText(out, 0, 21, rec.firstName);
    writeText(out, 21, 51, rec.serverAddresses);
    writeText(out, 72, 51, rec.caption);
    writeWord(out, 123, rec.tcpPort);
    writeWord(out, 125, rec.ftpPort);
    writeWord(out, 127, rec.udpPort);
    writeText(out, 129, 10, rec.rights);
    writeBool(out, 139, rec.encryptMsg);
    writeInteger(out, 140, rec.maxFileSizeMb);
    writeInteger(out, 144, rec.directoryLength);
    writeInteger(out, 148, rec.onlineLength);
}

// The two length fields only describe the texts that follow the record, and this function does not
// read those texts.
bool decode(ByteView in, SucLogRec& rec) {
    if (in.size() < kSucLogRecSize) return false;
    rec.firstName = readText(in, 0, 21);
    rec.serverAddresses = readText(in, 21, 51);
    rec.caption = readText(in, 72, 51);
    rec.tcpPort = readWord(in, 123);
    rec.ftpPort = readWord(in, 125);
    rec.udpPort = readWord(in, 127);
    rec.rights = readText(in, 129, 10);
    rec.encryptMsg = readBool(in, 139);
    rec.maxFileSizeMb = readInteger(in, 140);
    rec.directoryLength = readInteger(in, 144);
    rec.onlineLength = readInteger(in, 148);
    return true;
}

// The reason text takes the whole record width, so this record has no other field.
void encode(const FailLogRec& rec, MutableBytes out) {
    writeText(out, 0, kFailLogRecSize, rec.reason);
}

bool decode(ByteView in, FailLogRec& rec) {
    if (in.size() < kFailLogRecSize) return false;
    rec.reason = readText(in, 0, kFailLogRecSize);
    return true;
}

void encode(const KickRec& rec, MutableBytes out) {
    writeText(out, 0, kKickRecSize, rec.reason);
}

bool decode(ByteView in, KickRec& rec) {
    if (in.size() < kKickRecSize) return false;
    rec.reason = readText(in, 0, kKickRecSize);
    return true;
}

// Unlike the userId text, the status uses the short-string form in bytes 21..31.
void encode(const StatusRec& rec, MutableBytes out) {
    writeText(out, 0, 21, rec.userId);
    writeShortString(out, 21, 11, rec.status);
}

bool decode(ByteView in, StatusRec& rec) {
    if (in.size() < kStatusRecSize) return false;
    rec.userId = readText(in, 0, 21);
    rec.status = readShortString(in, 21, 11);
    return true;
}

void encode(const ChgPassRec& rec, MutableBytes out) {
    writeText(out, 0, 21, rec.userId);
    writeText(out, 21, 21, rec.newPassword);
}

bool decode(ByteView in, ChgPassRec& rec) {
    if (in.size() < kChgPassRecSize) return false;
    rec.userId = readText(in, 0, 21);
    rec.newPassword = readText(in, 21, 21);
    return true;
}

// Fifteen fields are packed back to back from byte 0 to byte 580, each offset being the previous
// offset plus its width (for example 21 + 31 = 52 for lastName). Only birthday uses the
// short-string form, as in decode.
void encode(const ChgInfoRec& rec, MutableBytes out) {
    writeText(out, 0, 21, rec.userId);
    writeText(out, 21, 31, rec.details.firstName);
    writeText(out, 52, 31, rec.details.lastName);
    writeText(out, 83, 11, rec.details.gender);
    writeText(out, 94, 21, rec.details.jobTitle);
    writeText(out, 115, 21, rec.details.email);
    writeText(out, 136, 51, rec.details.address);
    writeText(out, 187, 11, rec.details.postCode);
    writeText(out, 198, 21, rec.details.handSet);
    writeText(out, 219, 21, rec.details.phone);
    writeText(out, 240, 21, rec.details.state);
    writeText(out, 261, 21, rec.details.city);
    writeShortString(out, 282, 21, rec.details.birthday);
    writeText(out, 303, 256, rec.details.remark);
    writeText(out, 559, 21, rec.details.fax);
}

bool decode(ByteView in, ChgInfoRec& rec) {
    if (in.size() < kChgInfoRecSize) return false;
    rec.userId = readText(in, 0, 21);
    rec.details.firstName = readText(in, 21, 31);
    rec.details.lastName = readText(in, 52, 31);
    rec.details.gender = readText(in, 83, 11);
    rec.details.jobTitle = readText(in, 94, 21);
    rec.details.email = readText(in, 115, 21);
    rec.details.address = readText(in, 136, 51);
    rec.details.postCode = readText(in, 187, 11);
    rec.details.handSet = readText(in, 198, 21);
    rec.details.phone = readText(in, 219, 21);
    rec.details.state = readText(in, 240, 21);
    rec.details.city = readText(in, 261, 21);
    rec.details.birthday = readShortString(in, 282, 21);
    rec.details.remark = readText(in, 303, 256);
    rec.details.fax = readText(in, 559, 21);
    return true;
}

Buffer buildLogin(const LoginRec& rec) {
    return buildFixed(Command::Login, rec);
}
Buffer buildFailLog(const FailLogRec& rec) {
    return buildFixed(Command::FailLog, rec);
}
Buffer buildKikOut(const KickRec& rec) {
    return buildFixed(Command::KikOut, rec);
}
// Alive carries no record: a header stating length 0 is the whole message.
Buffer buildAlive() {
    return newMessage(Command::Alive, 0);
}
Buffer buildStatus(const StatusRec& rec) {
    return buildFixed(Command::Status, rec);
}
Buffer buildChgPass(const ChgPassRec& rec) {
    return buildFixed(Command::ChgPass, rec);
}
Buffer buildChgInfo(const ChgInfoRec& rec) {
    return buildFixed(Command::ChgInfo, rec);
}

// Example: a 100-byte directory text and a 20-byte online text give directoryLength 100 and
// onlineLength 20, and the buffer grows by 120 bytes beyond header and record.
Buffer buildSucLog(SucLogRec rec, std::string_view directoryText, std::string_view onlineText) {
    rec.directoryLength = static_cast<std::int32_t>(directoryText.size());
    rec.onlineLength = static_cast<std::int32_t>(onlineText.size());
    Buffer message = newMessage(Command::SucLog, kSucLogRecSize, directoryText.size() + onlineText.size());
    encode(rec, MutableBytes(message).subspan(kHeadSize));
    // payload starts behind header and record. The first copy returns where the second text
    // begins, so the two texts lie back to back with no separator and only the length fields
    // divide them.
    auto payload = message.begin() + static_cast<std::ptrdiff_t>(kHeadSize + kSucLogRecSize);
    payload = std::copy(asBytes(directoryText).begin(), asBytes(directoryText).end(), payload);
    std::copy(asBytes(onlineText).begin(), asBytes(onlineText).end(), payload);
    return message;
}

}  // namespace kro
