package io;

import java.io.IOException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.Arrays;
import java.util.Set;

/**
 * Puts the jar's library at a path of the form {@code <folder>/<sha-256>/<file>}, safely
 * in a folder that other users can write to and with other virtual machines doing the
 * same at the same moment.
 */
final class LibraryCopy {
    private static final FileAttribute<Set<PosixFilePermission>> OWNER_ONLY =
        PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------"));

    private LibraryCopy() {}

    /**
     * Leaves {@code copy} holding exactly {@code library}: an identical file is kept as it
     * is, anything else is replaced. Throws when the folders cannot be trusted or written.
     */
    static void place(Path copy, byte[] library) throws IOException {
        Path hashFolder = copy.getParent();
        Path folder = hashFolder.getParent();
        Files.createDirectories(folder.getParent(), OWNER_ONLY);
        ownFolder(folder);
        ownFolder(hashFolder);
        if (holds(copy, library))
            return;
        // A new file renamed over the old name, never a write into an existing file: a
        // virtual machine that has the old file loaded keeps it intact, and a reader of
        // the name sees a whole file or none.
        Path temporary = Files.createTempFile(hashFolder, copy.getFileName() + ".", ".part");
        try {
            Files.write(temporary, library);
            Files.move(temporary, copy, StandardCopyOption.ATOMIC_MOVE);
        } finally {
            Files.deleteIfExists(temporary);
        }
        if (!holds(copy, library))
            throw new IOException(copy + " changed while it was written");
    }

    /**
     * Makes {@code folder} owner-only, or accepts it as it is when it exists: a folder,
     * not a link, of the current user, that no one else can write to. Anyone who could
     * write there could swap the library between its check and its loading.
     */
    private static void ownFolder(Path folder) throws IOException {
        try {
            Files.createDirectory(folder, OWNER_ONLY);
        } catch (FileAlreadyExistsException e) {
            // Another virtual machine may have made it a moment ago; it is checked below.
        }
        PosixFileAttributes attributes =
            Files.readAttributes(folder, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        UserPrincipal user = folder.getFileSystem().getUserPrincipalLookupService()
            .lookupPrincipalByName(System.getProperty("user.name"));
        if (!attributes.isDirectory())
            throw new IOException(folder + " is not a folder");
        if (!attributes.owner().equals(user))
            throw new IOException(folder + " belongs to " + attributes.owner().getName());
        Set<PosixFilePermission> permissions = attributes.permissions();
        if (permissions.contains(PosixFilePermission.GROUP_WRITE)
            || permissions.contains(PosixFilePermission.OTHERS_WRITE))
            throw new IOException(folder + " can be written by other users");
    }

    private static boolean holds(Path copy, byte[] library) throws IOException {
        return Files.isRegularFile(copy, LinkOption.NOFOLLOW_LINKS) && Files.size(copy) == library.length
            && Arrays.equals(Files.readAllBytes(copy), library);
    }
}
