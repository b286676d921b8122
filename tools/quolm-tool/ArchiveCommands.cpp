// quolm-tool dump / pack: lossless JSON view of property archive files.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "ToolCommand.h"
#include "document/ArchiveJson.h"
#include "document/PropertyArchive.h"

namespace {

// Reads FILE.opr_b and prints its node tree on stdout as JSON indented by one space, with errors
// on stderr. Exit code 2 means a usage error and 1 means an open or read failure.
int Dump(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: quolm-tool dump FILE.opr_b\n");
        return 2;
    }
    std::ifstream in(args[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "dump: cannot open %s\n", args[0].c_str());
        return 1;
    }
    PropertyArchive archive;
    bool ok = archive.Read(in);
    // The partial tree is printed either way: it is what the player would load.
    std::cout << ArchiveNodeToJson(archive.Root()).dump(1) << "\n";
    if (!ok) {
        std::fprintf(stderr, "dump: %s: %s\n", args[0].c_str(), archive.LastError().c_str());
        return 1;
    }
    return 0;
}

// The inverse of Dump. The JSON is parsed with exceptions off, so invalid text yields a discarded
// value instead of a throw. ordered_json keeps the keys in file order while the tree is rebuilt.
int Pack(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: quolm-tool pack FILE.json OUT.opr_b\n");
        return 2;
    }
    std::ifstream in(args[0]);
    if (!in) {
        std::fprintf(stderr, "pack: cannot open %s\n", args[0].c_str());
        return 1;
    }
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(in, nullptr, false);
    if (json.is_discarded()) {
        std::fprintf(stderr, "pack: %s: not valid JSON\n", args[0].c_str());
        return 1;
    }
    PropertyArchive archive;
    std::string error;
    if (!ArchiveNodeFromJson(json, archive.Root(), error)) {
        std::fprintf(stderr, "pack: %s: %s\n", args[0].c_str(), error.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes = archive.WriteToBytes();
    // An empty byte vector means writing failed, and the reason is in LastError.
    if (bytes.empty()) {
        std::fprintf(stderr, "pack: %s\n", archive.LastError().c_str());
        return 1;
    }
    std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The flush result also catches a file that could not be opened, because writes to a failed
    // stream leave it failed.
    if (!out.flush()) {
        std::fprintf(stderr, "pack: cannot write %s\n", args[1].c_str());
        return 1;
    }
    return 0;
}

// These objects are constructed during static initialization, before main runs. The empty fourth
// field is where option help goes.
ToolCommandRegistrar dump({"dump", "FILE.opr_b", "print a project file's node tree as JSON", "", Dump});
ToolCommandRegistrar pack({"pack", "FILE.json OUT.opr_b", "write a JSON node tree (as dump prints it) as a project file", "", Pack});

}  // namespace
