# SQLite: the source package holds the sources, not the amalgamation, so make it natively
# first, then cross-compile it with the options Debian builds it with.
source_package=sqlite3
build() {
  (cd "$BUILD" && env CC=gcc CFLAGS= CPPFLAGS= LDFLAGS= "$SRC/configure" >/dev/null &&
    make sqlite3.c sqlite3.h)
  local flags=(-O2 -fno-strict-aliasing -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA
    -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_RTREE=1
    -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1
    -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1
    -DSQLITE_ENABLE_LOAD_EXTENSION -DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS
    -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS3_TOKENIZER=1 -DSQLITE_USE_URI=1
    -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION
    -DSQLITE_ENABLE_STMTVTAB -DSQLITE_MAX_VARIABLE_NUMBER=250000)
  "$CC" "${flags[@]}" -c "$BUILD/sqlite3.c" -o "$BUILD/sqlite3.o"
  mkdir -p "$STAGE$PREFIX/include" "$STAGE$PREFIX/lib"
  "$AR" rcs "$STAGE$PREFIX/lib/libsqlite3.a" "$BUILD/sqlite3.o"
  cp "$BUILD/sqlite3.h" "$SRC/src/sqlite3ext.h" "$STAGE$PREFIX/include/"
  write_pc sqlite3 "$(cat "$SRC/VERSION")" "" -lsqlite3
}
