# Bash completion for pairrip, pairpack and pairmount: options, the files and
# folders that option values name, archive base names (from *.IDX and *.idx,
# without the suffix) and, after pairrip's base name, its member names.
# Installed once per command (bash-completion loads it by the command's name).

# Base names of the archives that start with $1: DA<Tab> gives DATA for
# DATA.IDX or DATA.idx, in the folder typed.
_pairrip_base_names()
{
    local cur=$1 file
    local IFS=$'\n'
    for file in $(compgen -f -- "$cur"); do
        [[ -d $file ]] && { printf '%s/\n' "$file"; continue; }
        case $file in
        *.IDX | *.idx) printf '%s\n' "${file%.*}" ;;
        esac
    done | sort -u
}

# The first operand on the line: the base name, or nothing yet.
_pairrip_first_operand()
{
    local i word skip=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -n $skip ]]; then skip=; continue; fi
        case $word in
        --) ;;
        -C | -T | -o) skip=1 ;;
        -*) ;;
        *) printf '%s\n' "$word"; return ;;
        esac
    done
}

_pairrip_complete_base()
{
    local IFS=$'\n'
    COMPREPLY=($(_pairrip_base_names "$1"))
    compopt -o nospace -o filenames 2> /dev/null
    # A base name ends without a slash: then the word is done.
    if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} != */ ]]; then
        compopt +o nospace 2> /dev/null
    fi
}

_pairrip()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    case $prev in
    -C | --directory) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    esac
    case $cur in
    --directory=*) COMPREPLY=($(compgen -d -P --directory= -- "${cur#*=}")); return ;;
    --manifest=*) COMPREPLY=($(compgen -f -P --manifest= -- "${cur#*=}")); return ;;
    --name-charset=*) COMPREPLY=($(compgen -P --name-charset= -W 'CP437 CP850 CP1252 SHIFT_JIS' -- "${cur#*=}")); return ;;
    --threads=*) COMPREPLY=($(compgen -P --threads= -W '1 2 4 8' -- "${cur#*=}")); return ;;
    -*)
        COMPREPLY=($(compgen -W '-l --list -t --test -C --directory= -O --to-stdout -k
            --keep-old-files -q --quiet --strict --progress --no-progress --manifest= --hash
            --name-charset= --threads= -h --help -V --version' -- "$cur"))
        [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2> /dev/null
        return
        ;;
    esac
    local base
    base=$(_pairrip_first_operand)
    if [[ -z $base ]]; then
        _pairrip_complete_base "$cur"
        return
    fi
    # The members, as pairrip names them: one a line after two columns.
    local IFS=$'\n'
    COMPREPLY=($(compgen -W "$(pairrip -q --list -- "$base" 2> /dev/null | cut -c24-)" -- "$cur"))
}

_pairpack()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    case $prev in
    -T | --files-from) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    esac
    case $cur in
    --files-from=*) COMPREPLY=($(compgen -f -P --files-from= -- "${cur#*=}")); return ;;
    --from-manifest=*) COMPREPLY=($(compgen -f -P --from-manifest= -- "${cur#*=}")); return ;;
    -*)
        COMPREPLY=($(compgen -W '-u --update --compact -T --files-from= --from-manifest= -q
            --quiet --progress --no-progress -h --help -V --version' -- "$cur"))
        [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2> /dev/null
        return
        ;;
    esac
    if [[ -z $(_pairrip_first_operand) ]]; then
        _pairrip_complete_base "$cur"
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
    compopt -o filenames 2> /dev/null
}

_pairmount()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    case $prev in
    -o) COMPREPLY=($(compgen -W 'allow_other allow_root default_permissions kernel_cache' -- "$cur")); return ;;
    esac
    case $cur in
    -*)
        COMPREPLY=($(compgen -W '-f --foreground -o -q --quiet -h --help -V --version' -- "$cur"))
        return
        ;;
    esac
    if [[ -z $(_pairrip_first_operand) ]]; then
        _pairrip_complete_base "$cur"
        return
    fi
    COMPREPLY=($(compgen -d -- "$cur"))
    compopt -o filenames 2> /dev/null
}

complete -F _pairrip pairrip
complete -F _pairpack pairpack
complete -F _pairmount pairmount
