#!/usr/bin/env python3
"""Opens each ZIP file with Python's zipfile and reads every member (zipfile checks the CRC-32
as it reads). Prints, per file:
  FILE <path>
  OPEN 1|0 [error]
  OK <name> | BAD <name> <error>      (one line per member, names as UTF-8 or cp437)
Exit status 0 when every file opened and every member read with the right CRC-32."""
import sys
import zipfile


def check(path):
    good = True
    print("FILE", path)
    try:
        archive = zipfile.ZipFile(path)
    except Exception as error:  # noqa: BLE001 - any failure to open is the answer
        print("OPEN 0", type(error).__name__, str(error).replace("\n", " "))
        return False
    print("OPEN 1")
    with archive:
        for info in archive.infolist():
            try:
                with archive.open(info) as member:
                    while member.read(1 << 20):
                        pass
                print("OK", info.filename)
            except Exception as error:  # noqa: BLE001
                good = False
                print("BAD", info.filename, type(error).__name__)
    return good


def main():
    ok = True
    for path in sys.argv[1:]:
        ok = check(path) and ok
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
